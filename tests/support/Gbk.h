#pragma once

#include <string>

// The GBK bytes of a UTF-8 literal, converted by the C library, so that tests state Chinese
// texts readably and check the program's own byte constants against an independent source.
std::string Gbk(const std::string& utf8);
