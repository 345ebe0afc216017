#pragma once

#include <string_view>

// The server's replies on port 6666: the prefixes of its lists and boards, and its result texts
// as GBK bytes. The server sends them, the clients recognise them.
namespace ReplyTexts {
inline constexpr std::string_view Users = "Users:";
inline constexpr std::string_view Online = "Online:";
inline constexpr std::string_view Msg = "Msg:";
// The answer to "GetChanges:", never sent unasked: the count of the bytes after its first
// FieldSep, that FieldSep, then the board's flag as in "Online:", the version now held, FieldSep,
// and WholeList or ChangedRows with their rows. Its length lets a client tell it apart from an
// answer that follows it in one read.
inline constexpr std::string_view Changes = "Changes:";
inline constexpr std::string_view WholeList = "=";
inline constexpr std::string_view ChangedRows = "+";
// The certificate signed for a "Cert:" request, in PEM; nothing after the prefix when the
// server signs none.
inline constexpr std::string_view Certificate = "Cert:";
inline constexpr std::string_view CertificateEnd = "-----END CERTIFICATE-----\n";

inline constexpr std::string_view Registered = "\xD7\xA2\xB2\xE1\xB3\xC9\xB9\xA6";  // 注册成功
inline constexpr std::string_view NameTaken =
    "\xC3\xFB\xD7\xD6\xD2\xD1\xB1\xBB\xD5\xBC\xD3\xC3";  // 名字已被占用
inline constexpr std::string_view Modified =
    "\xD7\xA2\xB2\xE1\xD0\xDE\xB8\xC4\xB3\xC9\xB9\xA6";  // 注册修改成功
inline constexpr std::string_view NameNotFound =
    "\xC3\xBB\xD3\xD0\xD5\xD2\xB5\xBD\xC3\xFB\xD7\xD6";  // 没有找到名字
inline constexpr std::string_view Deleted = "\xD2\xD1\xBE\xAD\xC9\xBE\xB3\xFD";      // 已经删除
inline constexpr std::string_view LoggedOn = "\xB5\xC7\xC2\xBC\xB3\xC9\xB9\xA6";     // 登录成功
inline constexpr std::string_view LogonFailed = "\xB5\xC7\xC2\xBC\xCA\xA7\xB0\xDC";  // 登录失败
inline constexpr std::string_view Sent = "\xB7\xA2\xCB\xCD\xB3\xC9\xB9\xA6";         // 发送成功
inline constexpr std::string_view Cleared =
    "\xC1\xF4\xD1\xD4\xD2\xD1\xC7\xE5\xB3\xFD";  // 留言已清除
inline constexpr std::string_view UnreadCannotClear =
    "\xBB\xB9\xD3\xD0\xCE\xB4\xB6\xC1\xC1\xF4\xD1\xD4\xA3\xAC\xB2\xBB\xC4\xDC\xC7\xE5\xB3"
    "\xFD";  // 还有未读留言，不能清除
// The server's own answers to a message it does not store (not in the design's list: a
// design client shows them as it shows any answer, on its status line).
inline constexpr std::string_view MessageTooLong =
    "\xC1\xF4\xD1\xD4\xCC\xAB\xB3\xA4\xA3\xAC\xCE\xB4\xB7\xA2\xCB\xCD";  // 留言太长，未发送
inline constexpr std::string_view BoardFull =
    "\xB6\xD4\xB7\xBD\xB5\xC4\xC1\xF4\xD1\xD4\xB0\xE5\xD2\xD1\xC2\xFA\xA3\xAC\xCE\xB4\xB7\xA2\xCB"
    "\xCD";  // 对方的留言板已满，未发送
// Said only inside TLS, where no design client speaks; a design client reads the design's
// answers, "名字已被占用" for a full directory and "登录失败" for a log-on a limit refused.
inline constexpr std::string_view DirectoryFull =
    "\xD7\xA2\xB2\xE1\xC8\xCB\xCA\xFD\xD2\xD1\xC2\xFA\xA3\xAC\xB2\xBB\xC4\xDC\xD4\xD9\xD7\xA2\xB2"
    "\xE1";  // 注册人数已满，不能再注册
inline constexpr std::string_view TooManyTries =
    "\xB3\xA2\xCA\xD4\xB4\xCE\xCA\xFD\xB9\xFD\xB6\xE0\xA3\xAC\xC7\xEB\xC9\xD4\xBA\xF3\xD4\xD9\xCA"
    "\xD4";  // 尝试次数过多，请稍后再试
inline constexpr std::string_view NewMsg = "NewMsg";
inline constexpr std::string_view OldMsg = "OldMsg";
// Opens every message-board entry, before the stamp; the sender's client writes the other two.
inline constexpr std::string_view TimeLabel = "\xCA\xB1\xBC\xE4:";     // 时间:
inline constexpr std::string_view AuthorLabel = "\xD7\xF7\xD5\xDF:";   // 作者:
inline constexpr std::string_view ContentLabel = "\xC4\xDA\xC8\xDD:";  // 内容:
}  // namespace ReplyTexts
