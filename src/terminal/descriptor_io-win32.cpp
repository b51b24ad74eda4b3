// Writes on Windows, where the show reads no key itself (the command
// interpreter's Pause does): a console takes the text as UTF-16 through
// WriteConsoleW, so that the glyphs show whatever the console's code page;
// anything else takes the bytes as they are.
#include "terminal/descriptor_io.h"

#include <io.h>
#include <string>
#include <windows.h>

namespace qx {

namespace {

bool write_console(HANDLE console, const char* data, std::size_t size)
{
    // Reused from write to write: the show writes a few hundred times a
    // second.
    thread_local std::wstring text;
    const int length = MultiByteToWideChar(CP_UTF8, 0, data, static_cast<int>(size), nullptr, 0);
    if (length <= 0)
        return false;
    text.resize(static_cast<std::size_t>(length));
    MultiByteToWideChar(CP_UTF8, 0, data, static_cast<int>(size), &text[0], length);
    for (std::size_t done = 0; done < text.size();) {
        DWORD written = 0;
        if (!WriteConsoleW(console, text.data() + done, static_cast<DWORD>(text.size() - done), &written, nullptr)
            || written == 0)
            return false;
        done += written;
    }
    return true;
}

}  // namespace

bool write_all(int fd, const char* data, std::size_t size)
{
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    DWORD mode = 0;
    if (handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode))
        return write_console(handle, data, size);
    while (size > 0) {
        const int written = _write(fd, data, static_cast<unsigned>(size));
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace qx
