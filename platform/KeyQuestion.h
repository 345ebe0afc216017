#pragma once

#include <QString>
#include <functional>
#include <string>

class QWidget;

// Asks the user whether to take a server key other than the one pinned for its address, with
// both fingerprints; "no" is the default and what Esc or closing the box gives. Tests answer
// through SetAnswerer.
namespace KeyQuestion {

bool Ask(QWidget* parent, const std::string& pinned, const std::string& shown);
// Asks whether to give the password to the server at `address`, which answers only in the
// clear (an older server, or anyone who took its address); "no" is the default.
bool AskPlain(QWidget* parent, const std::string& address);
void SetAnswerer(std::function<bool(const QString& text)> answerer);

}  // namespace KeyQuestion
