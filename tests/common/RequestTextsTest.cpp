/*
 * Checks the exact bytes the request builders produce, and that a registration record reads back
 * into its fields. A table pairs each built request with its bytes written out by hand, and one
 * parameterised test compares the two. The remaining tests follow ParseRegistration, which takes
 * fields from the front of the view it is given and leaves the unread rest there. Each field of a
 * record is closed by \x11, and \x12 divides the record from what follows.
 */
#include "common/RequestTexts.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/CaseName.h"
#include "tests/support/Gbk.h"

namespace {

struct RequestCase {
    const char* name;
    MessageText built;
    std::string bytes;
};

// gtest looks this up for its messages; without it a failing case would be shown as the raw bytes
// of the struct.
void PrintTo(const RequestCase& c, std::ostream* out) {
    *out << c.name;
}

class RequestBytes : public testing::TestWithParam<RequestCase> {};

TEST_P(RequestBytes, AreTheBytesTheServerRecognises) {
    EXPECT_EQ(GetParam().built, GetParam().bytes);
}

// The empty last field still gets its separator, so the record built from this ends in two \x11.
// The parser counts separators and would lose its place if an empty field were left out.
const RequestTexts::Registration Zhang{"pw", Gbk("张三"), Gbk("男"), Gbk("研发部"), ""};

// The builder of a message adds text of its own: the author line, the label before the content and
// the blank line that closes the entry.
INSTANTIATE_TEST_SUITE_P(
    Table, RequestBytes,
    testing::Values(
        RequestCase{"log on", RequestTexts::LoginRequest(Gbk("张三"), "pw"),
                    "Login:" + Gbk("张三") + "\x11pw"},
        RequestCase{"log on with empty fields", RequestTexts::LoginRequest("", ""), "Login:\x11"},
        RequestCase{"certificate", RequestTexts::CertifyRequest(Gbk("张三"), "pw", "KEY\n"),
                    "Cert:" + Gbk("张三") + "\x11pw\x11KEY\n"},
        RequestCase{"register", RequestTexts::RegisterRequest(Zhang),
                    "Register:pw\x11" + Gbk("张三") + "\x11" + Gbk("男") + "\x11" + Gbk("研发部") +
                        "\x11\x11"},
        RequestCase{"register nothing", RequestTexts::RegisterRequest({}),
                    "Register:\x11\x11\x11\x11\x11"},
        RequestCase{"change a registration", RequestTexts::RegModifyRequest(Zhang, "old"),
                    "RegModify:pw\x11" + Gbk("张三") + "\x11" + Gbk("男") + "\x11" + Gbk("研发部") +
                        "\x11\x11\x12old"},
        RequestCase{"ask for the users", RequestTexts::GetUsersRequest(), "GetUsers:"},
        RequestCase{"poll who is online", RequestTexts::GetOnlineRequest(), "GetOnline:"},
        RequestCase{"fetch a board", RequestTexts::GetMsgRequest(Gbk("李四")),
                    "GetMsg:" + Gbk("李四")},
        RequestCase{"clear a board", RequestTexts::ClearMsgRequest("bob"), "ClearMsg:bob"},
        RequestCase{"log off", RequestTexts::LogoutRequest("bob"), "Logout:bob"},
        RequestCase{"leave a message",
                    RequestTexts::PutMsgRequest(Gbk("李四"), Gbk("张三"), Gbk("开会") + "\r\nx"),
                    "PutMsg:" + Gbk("李四") + "\x11" + Gbk("作者:") + Gbk("张三") + "\r\n" +
                        Gbk("内容:") + Gbk("开会") + "\r\nx\r\n\r\n"}),
    NameOfCase());

TEST(Registration, ReadsBackWhatTheClientBuilt) {
    const MessageText record = RequestTexts::RegistrationRecord(Zhang) + "\x12rest";
    // The view points into `record`, which must outlive it. Parsing moves its start forward, so at
    // the end it begins at the \x12, where a registration change has its old password.
    std::string_view payload = record;
    const RequestTexts::Registration read = RequestTexts::ParseRegistration(payload);
    EXPECT_EQ(read.Password, "pw");
    EXPECT_EQ(read.Name, Gbk("张三"));
    EXPECT_EQ(read.Sex, Gbk("男"));
    EXPECT_EQ(read.Memo, Gbk("研发部"));
    EXPECT_EQ(read.IP, "");
    EXPECT_EQ(payload, "\x12rest");
}

// Two fields are closed here. "unclosed" has no separator, so it does not become the Sex field but
// stays in the payload.
TEST(Registration, FieldsThatNoSeparatorClosesAreEmpty) {
    std::string_view payload = "pw\x11name\x11unclosed";
    const RequestTexts::Registration read = RequestTexts::ParseRegistration(payload);
    EXPECT_EQ(read.Password, "pw");
    EXPECT_EQ(read.Name, "name");
    EXPECT_EQ(read.Sex, "");
    EXPECT_EQ(read.Memo, "");
    EXPECT_EQ(payload, "unclosed");
}

}  // namespace
