#include "fuzz_locales.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sanitizer/lsan_interface.h>
#include <system_error>

#include "support/compiled_locale.h"

namespace qx_fuzz {

namespace {

struct Wanted {
    const char* source; // localedef -i
    const char* charmap; // localedef -f
    qx::TerminalCharset charset;
};

// Latin-1 has one byte per character; EUC-JP up to three, with single
// shifts; GB18030 one, two or four, its four-byte form made of bytes that
// also start two-byte ones.
const Wanted compiled_locales[] = {
    {"en_US", "ISO-8859-1", qx::TerminalCharset::Other},
    {"ja_JP", "EUC-JP", qx::TerminalCharset::Other},
    {"zh_CN", "GB18030", qx::TerminalCharset::Other},
};

std::vector<FuzzLocale> open_fuzz_locales()
{
    // newlocale() with LOCPATH set leaves a few bytes of its search path
    // behind, unreferenced: glibc's, not the fuzzed code's, and once per run.
    struct LeaksIgnored {
        LeaksIgnored() { __lsan_disable(); }
        ~LeaksIgnored() { __lsan_enable(); }
    } leaks_ignored;
    std::vector<FuzzLocale> locales;
    locales.push_back({"C.UTF-8", qx::TerminalCharset::Utf8, newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr)});
    locales.push_back({"C", qx::TerminalCharset::Ascii, newlocale(LC_CTYPE_MASK, "C", nullptr)});
    char dir[] = "/tmp/qx-fuzz-locales-XXXXXX";
    if (mkdtemp(dir) == nullptr)
        return locales;
    setenv("LOCPATH", dir, 1);
    for (const Wanted& wanted : compiled_locales) {
        const std::string name = std::string(wanted.source) + "." + wanted.charmap;
        locale_t locale = qx_test::compile_locale(wanted.source, wanted.charmap, std::string(dir) + "/" + name)
                              ? newlocale(LC_CTYPE_MASK, name.c_str(), nullptr)
                              : nullptr;
        if (locale == nullptr) {
            std::fprintf(stderr, "fuzzer: no locale %s here; fuzzing without it\n", name.c_str());
            continue;
        }
        locales.push_back({name, wanted.charset, locale});
    }
    // The opened locales no longer need their files.
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return locales;
}

}  // namespace

const std::vector<FuzzLocale>& fuzz_locales()
{
    // Never given back: the fuzzer ends by exit().
    static const std::vector<FuzzLocale>* locales = new std::vector<FuzzLocale>(open_fuzz_locales());
    return *locales;
}

const FuzzLocale& pick(std::uint8_t choice)
{
    return fuzz_locales()[choice % fuzz_locales().size()];
}

}  // namespace qx_fuzz
