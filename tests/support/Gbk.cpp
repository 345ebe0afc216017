/*
 * Converts UTF-8 to GBK with iconv in one call, throwing when a text has no GBK form.
 */
#include "tests/support/Gbk.h"

#include <iconv.h>

#include <stdexcept>

std::string Gbk(const std::string& utf8) {
    iconv_t converter = iconv_open("GBK", "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        throw std::runtime_error("no GBK converter");
    }
    std::string in = utf8;
    std::string out(in.size() * 2 + 4, '\0');
    char* source = in.data();
    char* target = out.data();
    std::size_t sourceLeft = in.size();
    std::size_t targetLeft = out.size();
    const std::size_t result = iconv(converter, &source, &sourceLeft, &target, &targetLeft);
    // Closed before the result is checked, so the throw leaks nothing.
    iconv_close(converter);
    if (result == static_cast<std::size_t>(-1)) {
        throw std::runtime_error("text not convertible to GBK: " + utf8);
    }
    // One three-byte character gets a 10-byte buffer, leaves 8 and is cut to 2.
    out.resize(out.size() - targetLeft);
    return out;
}
