#pragma once

#include <QFont>

// The font of every window: "SimSun" 14 px high, the installed CJK font standing in where
// SimSun is missing.
QFont WindowFont();
