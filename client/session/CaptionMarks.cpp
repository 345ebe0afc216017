#include "client/session/CaptionMarks.h"

namespace {

const QString UnprovenMemberMark = QStringLiteral(" 〔通话中有未验证的成员〕");
const QString PlainCallMark = QStringLiteral(" 〔未加密〕");

}  // namespace

void CaptionMarks::Show(bool inTheClear, std::size_t unprovenMembers) {
    QString marks = inTheClear ? PlainCallMark : QString();
    if (unprovenMembers > 0) {
        marks += UnprovenMemberMark;
    }
    if (marks != marks_) {
        marks_ = marks;
        view_.ShowCaptionMarks(marks_);
    }
}
