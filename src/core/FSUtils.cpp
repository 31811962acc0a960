/*
 * Reads whole files under a size limit, decodes images on top of that, and words file problems and
 * sizes for messages. An image load passes from opening through reading to decoding, and the first
 * step that fails leaves its reason in the shared `problem` string. Those reasons are phrases that
 * follow the file's name, such as "is a folder, not a file". Only the outermost image loader turns
 * them into an exception; the steps below it report failure through their return values.
 */
#include "core/FSUtils.h"

#include "core/Exception.h"

#include "core/ImageCodec.h"

#include <GL/glew.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The kind of a file that is not a regular one, in words that follow its name.
std::string KindReason(mode_t mode)
{
    if (S_ISDIR(mode))
        return "is a folder, not a file";
    const char* kind = S_ISFIFO(mode)  ? "a named pipe"
                       : S_ISCHR(mode) ? "a character device"
                       : S_ISBLK(mode) ? "a block device"
                       : S_ISSOCK(mode) ? "a socket"
                                        : "not a file of data";
    return std::string("is ") + kind + ", not a regular file";
}

std::string OpenReason(int error)
{
    // ENOTDIR counts as missing too: it arises when a parent in the path is itself a file, as in
    // a.txt/b. FileAdvice compares this text to pick its advice.
    if (error == ENOENT || error == ENOTDIR)
        return "does not exist";
    if (error == EACCES || error == EPERM)
        return "cannot be read (permission denied)";
    return std::string("cannot be read (") + std::strerror(error) + ")";
}

std::string TooLarge(std::uintmax_t size, std::uintmax_t limit, const char* mayHold)
{
    return "is " + SizeText(size) + ", more than the " + SizeText(limit) + " " + mayHold;
}

} // namespace

// Returns "" for a regular file, following symbolic links. The file is not opened, so a regular
// file without read permission still passes here.
std::string NotAFileReason(const std::filesystem::path& path)
{
    struct stat status {};
    if (stat(path.c_str(), &status) != 0)
        return OpenReason(errno);
    return S_ISREG(status.st_mode) ? "" : KindReason(status.st_mode);
}

// The caller owns the returned descriptor and must close it. `problem` has to be empty on entry,
// because any text left in it counts as a refusal below. `size` is written only on success, and a
// file of exactly `limit` bytes is accepted.
int OpenRegularFile(const std::filesystem::path& path, std::uintmax_t limit, std::string& problem, const char* mayHold,
                    std::uintmax_t* size)
{
    // Not blocking, so that opening a named pipe returns at once; its kind is then refused.
    const int file = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (file < 0) {
        problem = OpenReason(errno);
        return -1;
    }
    // Asks the open descriptor rather than the path, so the checks apply to the very file that
    // will be read even if the path is replaced in between.
    struct stat status {};
    if (fstat(file, &status) != 0 || !S_ISREG(status.st_mode))
        problem = KindReason(status.st_mode);
    else if (std::uintmax_t(status.st_size) > limit)
        problem = TooLarge(std::uintmax_t(status.st_size), limit, mayHold);
    if (!problem.empty()) {
        close(file);
        return -1;
    }
    // Non-blocking mode was needed only for the open; the caller gets a descriptor with ordinary
    // blocking reads.
    fcntl(file, F_SETFL, fcntl(file, F_GETFL) & ~O_NONBLOCK);
    if (size)
        *size = std::uintmax_t(status.st_size);
    return file;
}

bool ReadRegularFile(const std::filesystem::path& path, std::uintmax_t limit, std::string& bytes, std::string& problem)
{
    bytes.clear();
    problem.clear();
    std::uintmax_t size = 0;
    const int file = OpenRegularFile(path, limit, problem, "such a file may hold", &size);
    if (file < 0)
        return false;
    // The size is read again as it comes, in case the file grows meanwhile.
    bytes.resize(size_t(size));
    size_t got = 0;
    for (;;) {
        // A full buffer does not prove the end of the file, so it grows and reads once more. A
        // 10,000-byte file fills its buffer, which doubles to 20,000 if the limit allows, and the
        // next read returns 0. The cap of limit + 1 leaves room for the one extra byte that shows
        // the file is too large, and keeps the read length above zero.
        if (got == bytes.size())
            bytes.resize(std::min<size_t>(std::max<size_t>(bytes.size() * 2, 4096), size_t(limit) + 1));
        const ssize_t n = read(file, bytes.data() + got, bytes.size() - got);
        // A signal interrupted the read before any data arrived; nothing is lost by trying again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            problem = OpenReason(errno);
            break;
        }
        got += size_t(n);
        if (n == 0 || got > limit)
            break;
    }
    close(file);
    if (problem.empty() && got > limit)
        problem = TooLarge(got, limit, "such a file may hold");
    // Cuts off the unused tail of the buffer, or drops everything on failure so that no partial
    // content reaches the caller.
    bytes.resize(problem.empty() ? got : 0);
    return problem.empty();
}

bool LoadImageFile(const std::filesystem::path& path, DecodedImage& image, std::string& problem,
                   const ImageSizeCheck& check)
{
    std::string bytes;
    // Decoding runs only when the whole file was read; otherwise `problem` keeps the reading
    // step's reason.
    return ReadRegularFile(path, MaxImageFileBytes, bytes, problem) && DecodeImage(bytes, image, problem, check);
}

std::shared_ptr<unsigned char[]> UtilLoadImage(const std::string& path, int& format, int& width, int& height,
                                               const ImageSizeCheck& check)
{
    std::string problem;
    DecodedImage image;
    if (!LoadImageFile(path, image, problem, check))
        QUENLO_THROW_ADVISED(boost::format("Could not load image, error: the file %1% %2%") % path % problem,
                             quenlo::FileAdvice(path, "image", problem, ImageFix(problem)));
    width = image.width;
    height = image.height;
    // Other channel counts are refused: 2 channels would be reported as 2 * 8 = 16 bits per pixel.
    // By then `width` and `height` are already set, but `format` is not.
    switch (image.channels) {
    case 1: format = GL_LUMINANCE; break;
    case 3: format = GL_RGB; break;
    case 4: format = GL_RGBA; break;
    default:
        QUENLO_THROW_ADVISED(boost::format("Loading image failed. Unknown image format with %1% bits per pixel") %
                                 (image.channels * 8),
                             quenlo::FileAdvice(path, "image", "has " + std::to_string(image.channels * 8) +
                                                                   " bits a pixel; the engine takes grey, RGB and RGBA images"));
    }
    return image.pixels;
}

std::string UnwritableReason(const std::filesystem::path& file)
{
    namespace fs = std::filesystem;
    std::error_code ignored;
    // Made absolute so that a bare file name still has a parent folder to probe and to name in the
    // message.
    const fs::path target = fs::absolute(file, ignored);
    if (fs::is_directory(target, ignored))
        return "it is a folder";
    // Named by this process, so that processes checking the same place at once do not meet.
    const fs::path probe =
        target.parent_path() / ("." + target.filename().string() + "." + std::to_string(getpid()) + ".probe");
    // Creating a real file tests what permission bits alone may not show. For out/a.png in process
    // 42 the probe is out/.a.png.42.probe; the temporary stream closes it at the end of this
    // statement, before the removal.
    const bool made = static_cast<bool>(std::ofstream(probe).put('\n'));
    // The removal stands first in the condition so that it runs even when the write failed.
    if (!fs::remove(probe, ignored) || !made)
        return "its folder " + target.parent_path().string() + " does not exist or cannot be written";
    return "";
}

// Makes text fit for a message: printable ASCII and well-formed multi-byte characters stay, other
// bytes become escapes such as \x0A. `most` is checked before each character, so the result can
// pass it slightly: with `most` 5, "abcd" and a newline give 8 characters. Text that was cut gets
// "..." on top.
std::string Excerpt(std::string_view text, size_t most)
{
    std::string shown;
    size_t i = 0;
    for (; i < text.size() && shown.size() < most; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // A character of several bytes stays whole when it is well formed and no control character.
        const size_t length = c >= 0xC2 && c < 0xE0 ? 2 : c >= 0xE0 && c < 0xF0 ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 1;
        // The lead byte C2 followed by 80 to 9F encodes the control characters U+0080 to U+009F,
        // which are escaped byte by byte instead.
        bool whole = length > 1 && i + length <= text.size() && !(c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0);
        for (size_t k = 1; whole && k < length; ++k)
            whole = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        if (whole) {
            shown.append(text.substr(i, length));
            // The loop's own step adds the last 1.
            i += length - 1;
        } else if (c >= 0x20 && c < 0x7F) {
            shown += char(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            shown += escaped;
        }
    }
    return i < text.size() ? shown + "..." : shown;
}

std::string SizeText(std::uintmax_t bytes)
{
    if (bytes < 1000)
        return std::to_string(bytes) + " bytes";
    const char* const units[] = {"kB", "MB", "GB", "TB"};
    double size = double(bytes) / 1000.0;
    size_t unit = 0;
    // Units are steps of 1000: 1,500,000 bytes become 1500.0 kB, then "1.5 MB". The bound on
    // `unit` keeps anything larger in TB.
    for (; size >= 1000.0 && unit + 1 < std::size(units); ++unit)
        size /= 1000.0;
    return (boost::format("%.1f %s") % size % units[unit]).str();
}

// Adds up file lengths, not the disk blocks they occupy. A single file gives its own length, and a
// path that is missing gives 0.
std::uintmax_t SizeOnDisk(const std::filesystem::path& path)
{
    namespace fs = std::filesystem;
    std::error_code ignored;
    if (!fs::is_directory(path, ignored)) {
        const std::uintmax_t size = fs::file_size(path, ignored);
        return ignored ? 0 : size;
    }
    std::uintmax_t total = 0;
    for (const auto& entry : fs::recursive_directory_iterator(path, ignored))
        if (entry.is_regular_file(ignored))
            total += entry.file_size(ignored);
    return total;
}
