#pragma once

#include <iconv.h>

// An iconv conversion descriptor, closed when it goes. iconv_open fails only when the C library
// lacks one of the character sets; callers then fall back to a mapping of their own.
namespace kvl::platform {

class iconv_converter {
  public:
    iconv_converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~iconv_converter() {
        if (ok()) iconv_close(cd_);
    }
    iconv_converter(const iconv_converter&) = delete;
    iconv_converter& operator=(const iconv_converter&) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return cd_; }

  private:
    iconv_t cd_;
};

}  // namespace kvl::platform
