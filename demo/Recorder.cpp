#include "Recorder.h"

#include "core/Exception.h"
#include "core/FSUtils.h"
#include "core/Log.h"
#include "sound/QuenloSound.h"
#include "core/Process.h"
#include "platform/Interrupt.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Ignores case, so "Clip.MP4" is a video too; any other name means a folder of frames. The lambda
// takes unsigned char because std::tolower is undefined for negative values.
bool EndsWithMp4(const fs::path& path)
{
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return extension == ".mp4";
}

// A name beside the target that nobody else uses: ".<name>.<what>".
fs::path Beside(const fs::path& target, const std::string& what)
{
    // "out/clip.mp4" with "partial" gives "out/.clip.mp4.partial". Staying in the target's folder
    // keeps the final rename within one directory.
    return target.parent_path() / ("." + target.filename().string() + "." + what);
}

const char* const EncoderAdvice = "The video encoder failed (its own messages are above): check that the disk is not full, "
                                  "and that scripts/setup installed ffmpeg with H.264 (libx264).";

std::string Minutes(double seconds)
{
    // Rounded before it is split, so 59.6 becomes "1 min 0 s" and not "60 s".
    const int s = int(std::lround(seconds));
    return s >= 60 ? std::to_string(s / 60) + " min " + std::to_string(s % 60) + " s" : std::to_string(s) + " s";
}

// The absolute path without a trailing separator, so that a folder given as "frames/" has a name.
fs::path Named(const std::string& path)
{
    fs::path absolute = fs::absolute(path);
    return absolute.has_filename() ? absolute : absolute.parent_path();
}

// A PNG piece names the frames it holds in this file beside them.
const char* const PieceLabelFile = "piece.txt";

// The frames of a PNG piece, in order.
std::vector<fs::path> PieceFramesIn(const fs::path& piece)
{
    std::vector<fs::path> frames;
    for (const auto& entry : fs::directory_iterator(piece))
        if (entry.path().extension() == ".png")
            frames.push_back(entry.path());
    // A directory is listed in no particular order. The zero-padded numbers make name order equal
    // frame order as long as they fit five digits.
    std::sort(frames.begin(), frames.end());
    return frames;
}

} // namespace

bool Recorder::IsVideo(const std::string& path) { return EndsWithMp4(path); }

// The number of frames at whose multiples a piece may begin. A video piece has to start on a key
// frame, one every fps frames as the encoder is set up below; PNG frames can be cut anywhere.
int Recorder::KeyFrameInterval(const std::string& path, int fps) { return EndsWithMp4(path) ? fps : 1; }

// Splits the window into n runs of whole groups and returns the k-th, with k counting from 1. For
// 100 frames from 0, interval 30 and n = 2 there are 4 groups, the last one short: piece 1 is
// frames 0 to 59 and piece 2 is 60 to 99. With fewer groups than pieces, some pieces are empty.
Recorder::Frames Recorder::Piece(const Frames& window, int k, int n, int interval)
{
    const long groups = (window.count + interval - 1) / interval;
    // The division by n must come before the multiplication by interval: it rounds to a whole
    // group, so each cut falls on a key frame. One piece's end is the same expression as the next
    // one's start, which leaves no gap or overlap.
    const long from = window.first + (k - 1) * groups / n * interval;
    const long to = std::min(window.first + k * groups / n * interval, window.first + window.count);
    return {from, to - from};
}

fs::path Recorder::PartialFile(const fs::path& target, const std::string& what)
{
    return Beside(target, "partial-" + what);
}

void Recorder::RemoveRecording(const fs::path& target)
{
    std::error_code ignored;
    fs::remove_all(target, ignored);
    fs::remove(Beside(target, "lock"), ignored);
    const std::string partial = Beside(target, "partial").filename().string();
    for (const auto& entry : fs::directory_iterator(target.parent_path(), ignored))
        if (entry.path().filename().string().starts_with(partial))
            fs::remove_all(entry.path(), ignored);
}

fs::path Recorder::ChapterFile(const fs::path& target)
{
    fs::path file = target;
    return file.replace_extension(".vtt");
}

// Piece 2 of 4 of "clip.mp4" is "clip.piece-2-of-4.mp4", and of "frames/" it is
// "frames.piece-2-of-4". The extension stays last, so a video's piece is itself recognised as a
// video.
fs::path Recorder::PiecePath(const std::string& path, int k, int n)
{
    const fs::path target = Named(path);
    const std::string piece = ".piece-" + std::to_string(k) + "-of-" + std::to_string(n);
    if (EndsWithMp4(target))
        return target.parent_path() / (target.stem().string() + piece + target.extension().string());
    return target.parent_path() / (target.filename().string() + piece);
}

std::string Recorder::Problem(const std::string& path, Part part, int pieces)
{
    const fs::path target = Named(path);
    if (FindProgram("ffmpeg").empty())
        return "Cannot record: the program 'ffmpeg' was not found on the PATH (scripts/setup installs it)";
    if (!EndsWithMp4(target) && fs::exists(target) && !(fs::is_directory(target) && fs::is_empty(target)))
        return "Cannot record to " + target.string() + ": it exists and is not an empty folder";
    if (EndsWithMp4(target) && fs::is_directory(target))
        return "Cannot record to " + target.string() + ": it is a folder, and a video is a file: name another file";
    // The partial files go beside the target.
    if (const std::string reason = UnwritableReason(Beside(target, "probe")); !reason.empty())
        return "Cannot record to " + target.string() + ": " + reason;
    if (part == Part::Join)
        for (int k = 1; k <= pieces; ++k)
            if (const fs::path piece = PiecePath(path, k, pieces); !fs::exists(piece))
                return "Cannot join the recording " + target.string() + ": its piece " + std::to_string(k) + " of " +
                       std::to_string(pieces) + ", " + piece.string() + ", is missing: record it with --segment " +
                       std::to_string(k) + "/" + std::to_string(pieces) + " and the same --record, --startTime, "
                       "--endTime and --recordFps";
    return "";
}

Recorder::Recorder(const std::string& path, int framesPerSecond, int frameWidth, int frameHeight, double length,
                   Part recordingPart, std::vector<Frames> frames)
    : target(Named(path)), video(EndsWithMp4(path)), part(recordingPart), pieceFrames(std::move(frames)),
      fps(framesPerSecond), width(frameWidth), height(frameHeight), seconds(length),
      progressOnTerminal(isatty(STDOUT_FILENO) != 0)
{
    const int pieceCount = part == Part::Join ? int(pieceFrames.size()) : 0;
    if (const std::string problem = Problem(path, part, pieceCount); !problem.empty())
        QUENLO_THROW(problem);
    for (int k = 1; k <= pieceCount; ++k)
        pieces.push_back(PiecePath(path, k, pieceCount));
    temporaryVideo = Beside(target, video ? "partial-video.mp4" : "partial");
    temporaryFinal = Beside(target, "partial.mp4");
    temporarySound = PartialFile(target, "sound.f32");
    // A video's encoder keeps its messages for the error; PNG frames are written quietly, so any
    // message of the encoder goes straight to this program's error stream.
    if (video)
        encoderLog = PartialFile(target, "ffmpeg.log");
    if (part == Part::Join && video)
        pieceList = PartialFile(target, "pieces.txt");
    if (part != Part::Piece && video) {
        chapterMetadata = PartialFile(target, "chapters.txt");
        temporaryChapters = PartialFile(target, "chapters.vtt");
    }
    // What a killed run left goes first (this run holds the target now): a writer of that run that is
    // still ending then writes into a file of its own, not into this run's.
    for (const fs::path& partial :
         {temporaryVideo, temporaryFinal, temporarySound, encoderLog, pieceList, chapterMetadata, temporaryChapters})
        if (!partial.empty()) {
            std::error_code ignored;
            fs::remove_all(partial, ignored);
            RemoveIfCutShort(partial.string());
        }
    if (part == Part::Join) {
        // Before anything is written or mixed, so that a wrong piece costs nothing and leaves nothing.
        try {
            checkPieces();
        } catch (...) {
            std::error_code ignored;
            fs::remove(encoderLog, ignored);
            throw;
        }
    }
    if (part != Part::Piece) {
        sound.open(temporarySound, std::ios::binary | std::ios::trunc);
        if (!sound)
            QUENLO_THROW("Cannot record to " + target.string() + ": its folder does not exist or cannot be written");
    }
    if (!video) {
        fs::remove_all(temporaryVideo);
        fs::create_directories(temporaryVideo);
        if (part == Part::Piece)
            std::ofstream(temporaryVideo / PieceLabelFile) << label(pieceFrames.front()) << '\n';
    }
    if (part == Part::Join)
        return; // the frames are the pieces'

    std::vector<std::string> arguments = {"-hide_banner", "-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgba",
                                          "-s", std::to_string(width) + "x" + std::to_string(height), "-r",
                                          std::to_string(fps), "-i", "pipe:0"};
    if (video) {
        // H.264 wants even sizes; the frames arrive bottom row first. A closed group of pictures a
        // second long, each encoded on its own: a constant quantizer (no rate control carried from
        // one group to the next), fixed frame types and a fixed thread count, so that a group comes
        // out the same wherever it is encoded, and pieces of whole groups join by copying into the
        // video one encoding would give.
        const std::string group = std::to_string(fps);
        // The encoder shares the cores with the drawing: its fast search at a quantizer a step finer
        // takes 40 % of the CPU time of the medium one at 18, for a picture as clear (a file 4 % larger).
        for (const char* a : {"-vf", "vflip,scale=trunc(iw/2)*2:trunc(ih/2)*2", "-c:v", "libx264", "-preset",
                                     "veryfast", "-qp", "17", "-g", group.c_str(), "-keyint_min", group.c_str(),
                                     "-sc_threshold", "0", "-x264-params", "b-adapt=0:open-gop=0:threads=4",
                                     "-pix_fmt", "yuv420p", "-f", "mp4"})
            arguments.push_back(a);
        if (part == Part::Piece) // which frames it holds, for the join to check
            arguments.insert(arguments.end(), {"-metadata", "comment=" + label(pieceFrames.front())});
        arguments.push_back(temporaryVideo.string());
    } else {
        for (const char* a : {"-vf", "vflip", "-f", "image2", "-start_number", "0"})
            arguments.emplace_back(a);
        // The image muxer reads the name as a pattern: a '%' of the folder's own is written twice.
        std::string pattern;
        for (const char c : temporaryVideo.string())
            pattern += c == '%' ? std::string("%%") : std::string(1, c);
        arguments.push_back(pattern + "/frame-%05d.png");
    }
    encoder = std::make_unique<ChildProcess>("ffmpeg", arguments, encoderLog.string());
    StopIfCutShort(encoder->id());

    glGenBuffers(2, pixelBuffers.data());
    for (GLuint buffer : pixelBuffers) {
        glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer);
        glBufferData(GL_PIXEL_PACK_BUFFER, GLsizeiptr(width) * height * 4, nullptr, GL_STREAM_READ);
    }
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
}

Recorder::~Recorder()
{
    glDeleteBuffers(2, pixelBuffers.data());
    if (encoder)
        ForgetChild(encoder->id());
    encoder.reset();
    sound.close();
    std::error_code ignored;
    for (const fs::path& leftover : {temporaryFinal, temporarySound, encoderLog, pieceList, chapterMetadata, temporaryChapters})
        if (!leftover.empty()) {
            fs::remove(leftover, ignored);
            KeepIfCutShort(leftover.string());
        }
    fs::remove_all(temporaryVideo, ignored);
    KeepIfCutShort(temporaryVideo.string());
}

// Frames reach the encoder one call late. Frame 0 is read into buffer 0 and nothing is written;
// frame 1 goes into buffer 1 while buffer 0 is written; frame 2 goes into buffer 0 again. This
// gives the GPU a frame's time to finish each copy. finish() writes the last one.
void Recorder::captureFrame()
{
    if (frameCount == 0)
        started = lastProgress = std::chrono::steady_clock::now(); // the rate counts frames, not start-up
    if (part != Part::Join) {
        // This frame goes into one buffer while the previous frame's buffer is written out.
        const GLuint buffer = pixelBuffers[size_t(frameCount % 2)];
        glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        // With a pack buffer bound, the null pointer is an offset of 0 into it, and the call need
        // not wait for the pixels.
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        if (frameCount > 0)
            writeFrame(pixelBuffers[size_t((frameCount + 1) % 2)]);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    }
    // Counted before the sound is written, because writeSound() works out the total up to and
    // including this frame.
    ++frameCount;
    if (part != Part::Piece)
        writeSound();
    showProgress(false);
}

void Recorder::writeFrame(GLuint buffer)
{
    glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer);
    const void* pixels = glMapBuffer(GL_PIXEL_PACK_BUFFER, GL_READ_ONLY);
    // If mapping failed, pixels is null and the encoder is not called; that ends in the same error
    // as a failed write.
    const bool written = pixels && encoder->write(pixels, size_t(width) * size_t(height) * 4);
    // Unmapped before the throw: a buffer that is still mapped cannot take the next glReadPixels.
    glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
    if (!written)
        QUENLO_THROW_ADVISED("Recording failed: ffmpeg stopped taking frames" + encoderMessages(), EncoderAdvice);
}

// Works out the total due since the start and subtracts what was already written, so rounding
// errors do not add up. At 44100 samples a second and 24 frames a second, the first frame gets
// 1837 samples and the second 3675 - 1837 = 1838.
void Recorder::writeSound()
{
    // The frames' share of the sound, rounded so that it never drifts from the picture.
    const long long due = (long long)(frameCount) * SampleRate / fps - samplesWritten;
    // Two interleaved channels per sample, as the "-ac 2" in finish() declares.
    samples.resize(size_t(due) * 2);
    Sound::renderMix(samples.data(), int(due));
    // Written as the machine's own floats and read back as f32le, so this relies on a
    // little-endian processor.
    sound.write(reinterpret_cast<const char*>(samples.data()), std::streamsize(samples.size() * sizeof(float)));
    samplesWritten += due;
}

// The last five lines of the log, for appending to an error. Empty for PNG recordings, which keep
// no log.
std::string Recorder::encoderMessages() const
{
    return encoderLog.empty() ? std::string() : "\n" + LastLines(encoderLog.string(), 5);
}

void Recorder::showProgress(bool last)
{
    // On a terminal one line, rewritten twice a second; in a log (a pipe, a file, a job's output) a
    // plain line every ten seconds and one at the end; every two seconds for a piece, whose log is
    // read by the process that shows the progress of all pieces.
    const auto now = std::chrono::steady_clock::now();
    const auto interval = progressOnTerminal    ? std::chrono::milliseconds(500)
                          : part == Part::Piece ? std::chrono::milliseconds(2000)
                                                : std::chrono::milliseconds(10000);
    if (!last && now - lastProgress < interval)
        return;
    lastProgress = now;
    const double elapsed = std::chrono::duration<double>(now - started).count();
    const double done = double(frameCount) / fps;
    const double rate = elapsed > 0 ? frameCount / elapsed : 0.0;
    const double left = rate > 0 ? (seconds - done) * fps / rate : 0.0;
    const double share = 100.0 * std::min(done / seconds, 1.0);
    char line[160];
    // A join draws nothing: its frames are the pieces', and what it steps through is the sound.
    if (part == Part::Join)
        std::snprintf(line, sizeof line, "Joining pieces: mixing the sound, %6.1f s of %.1f s  %5.1f %%  %s left", done,
                      seconds, share, Minutes(std::max(left, 0.0)).c_str());
    else
        std::snprintf(line, sizeof line, "Recording: %6.1f s of %.1f s  %5.1f %%  %5.1f frames/s  %s left", done, seconds,
                      share, rate, Minutes(std::max(left, 0.0)).c_str());
    if (progressOnTerminal)
        std::cout << '\r' << line << "    " << (last ? "\n" : "") << std::flush;
    else
        std::cout << line << std::endl;
}

bool Recorder::finished(ChildProcess& step, const std::string& what)
{
    const int pid = step.id();
    const std::optional<int> status = step.waitUnless([] { return InterruptSignal() != 0; });
    ForgetChild(pid);
    if (status && *status != 0)
        QUENLO_THROW_ADVISED("Recording failed: ffmpeg could not " + what + encoderMessages(), EncoderAdvice);
    return status.has_value();
}

bool Recorder::encode(const std::vector<std::string>& arguments, const std::string& what)
{
    ChildProcess step("ffmpeg", arguments, encoderLog.string());
    StopIfCutShort(step.id());
    return finished(step, what);
}

bool Recorder::publish(const fs::path& finishedFile)
{
    if (InterruptSignal())
        return false;
    if (!video && fs::exists(target))
        fs::remove(target); // an empty folder
    fs::rename(finishedFile, target);
    return true;
}

bool Recorder::finish()
{
    if (part != Part::Join) {
        if (frameCount > 0)
            writeFrame(pixelBuffers[size_t((frameCount + 1) % 2)]);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        if (!finished(*encoder, "encode the frames"))
            return false;
    }
    sound.close();
    showProgress(true);

    std::vector<std::string> rawSound;
    if (part != Part::Piece)
        rawSound = {"-f", "f32le", "-ar", std::to_string(SampleRate), "-ac", "2", "-i", temporarySound.string()};
    if (!(video ? finishVideo(rawSound) : finishFrames(rawSound)))
        return false;
    std::error_code ignored;
    for (const fs::path& piece : pieces)
        fs::remove_all(piece, ignored);
    LogInfo(boost::format("Recorded %1% frames (%2% s) to %3%") % frameCount % (double(frameCount) / fps) %
            target.string());
    LogInfo(boost::format("Wrote %1% (%2%)") % target.string() % SizeText(SizeOnDisk(target)));
    return true;
}

bool Recorder::finishVideo(const std::vector<std::string>& rawSound)
{
    if (part == Part::Piece)
        return publish(temporaryVideo);
    std::vector<std::string> arguments = {"-hide_banner", "-loglevel", "error", "-y"};
    if (part == Part::Join) {
        const std::vector<std::string> joined = joinedPieces();
        arguments.insert(arguments.end(), joined.begin(), joined.end());
    } else {
        arguments.insert(arguments.end(), {"-i", temporaryVideo.string()});
    }
    arguments.insert(arguments.end(), rawSound.begin(), rawSound.end());
    // The chapters come from a metadata file of their own, the third input.
    writeText(chapterMetadata, FfmpegChapters(chapters));
    writeText(temporaryChapters, WebVttChapters(chapters));
    for (const std::string& a : {std::string("-f"), std::string("ffmetadata"), std::string("-i"), chapterMetadata.string()})
        arguments.push_back(a);
    for (const char* a : {"-map", "0:v", "-map", "1:a", "-map_chapters", "2", "-c:v", "copy", "-c:a", "aac", "-b:a",
                          "192k", "-movflags", "+faststart", "-f", "mp4"})
        arguments.emplace_back(a);
    arguments.push_back(temporaryFinal.string());
    if (!encode(arguments, part == Part::Join ? "join the pieces and add the sound" : "add the sound") ||
        !publish(temporaryFinal))
        return false;
    const fs::path chapterFile = ChapterFile(target);
    std::error_code renamed;
    fs::rename(temporaryChapters, chapterFile, renamed);
    if (renamed)
        LogWarning(boost::format("The video is written, but its chapter file %1% could not be: %2%") % chapterFile.string() %
                   renamed.message());
    else
        LogInfo(boost::format("Wrote the chapters to %1%") % chapterFile.string());
    std::error_code ignored;
    fs::remove(temporaryVideo, ignored);
    fs::remove(chapterMetadata, ignored);
    return true;
}

bool Recorder::finishFrames(const std::vector<std::string>& rawSound)
{
    if (part == Part::Join)
        movePieceFrames();
    if (part != Part::Piece) {
        std::vector<std::string> arguments = {"-hide_banner", "-loglevel", "error", "-y"};
        arguments.insert(arguments.end(), rawSound.begin(), rawSound.end());
        arguments.push_back((temporaryVideo / "sound.wav").string());
        if (!encode(arguments, "write the sound"))
            return false;
    }
    return publish(temporaryVideo);
}

void Recorder::writeText(const fs::path& file, const std::string& text)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush())
        QUENLO_THROW("Recording failed: could not write " + file.string());
}

// 40 frames from 60 at 30 per second give "frames 60 to 99 at 30 per second, 1920 x 1080", the
// last number included. The join compares this text exactly, so after a change of wording, pieces
// recorded earlier no longer match.
std::string Recorder::label(const Frames& frames) const
{
    return (boost::format("frames %1% to %2% at %3% per second, %4% x %5%") % frames.first %
            (frames.first + frames.count - 1) % fps % width % height)
        .str();
}

// The label shows which frames the piece was meant to hold, the count whether they are all there.
// k counts from 0, the messages from 1.
void Recorder::checkPiece(size_t k, const std::string& recordedLabel, long heldFrames) const
{
    const std::string expected = label(pieceFrames[k]);
    const std::string piece = pieces[k].string(), which = std::to_string(k + 1) + "/" + std::to_string(pieces.size());
    if (recordedLabel != expected)
        QUENLO_THROW_ADVISED("Cannot join: the piece " + piece + " holds " +
                                 (recordedLabel.empty() ? std::string("no label of a piece") : recordedLabel) +
                                 ", but piece " + which + " of this recording must hold " + expected,
                             "Record it again with --segment " + which +
                                 " and the join's --startTime, --endTime, --recordFps and window size.");
    if (heldFrames != pieceFrames[k].count)
        QUENLO_THROW_ADVISED(boost::format("Cannot join: the piece %1% holds %2% frames, not its %3%") % piece %
                                 heldFrames % pieceFrames[k].count,
                             "Record it again with --segment " + which + ".");
}

void Recorder::checkPieces()
{
    for (size_t k = 0; k < pieces.size(); ++k) {
        std::string counted, recordedLabel;
        if (video) {
            // The frame count from the file's header and the label the piece was recorded with.
            ChildProcess probe("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                           "stream=nb_frames:format_tags=comment", "-of", "default=nw=1:nk=1",
                                           pieces[k].string()},
                               encoderLog.string());
            // ffprobe prints bare values, one per line: the stream's frame count, then the comment
            // with the label. They are read back from the log file its output goes to.
            const int status = probe.wait();
            std::ifstream answer(encoderLog);
            std::getline(answer, counted);
            std::getline(answer, recordedLabel);
            // The digit test also keeps std::stol below from throwing on an answer such as "N/A".
            if (status != 0 || counted.empty() || !std::isdigit(static_cast<unsigned char>(counted[0])))
                QUENLO_THROW_ADVISED("Cannot join: the piece " + pieces[k].string() + " is not a readable video" +
                                         encoderMessages(),
                                     "Record the piece again with the same --segment.");
        } else {
            counted = std::to_string(PieceFramesIn(pieces[k]).size());
            // If the label file is missing, the label stays empty and checkPiece() reports a piece
            // without one.
            std::getline(std::ifstream(pieces[k] / PieceLabelFile), recordedLabel);
        }
        checkPiece(k, recordedLabel, std::stol(counted));
    }
}

std::vector<std::string> Recorder::joinedPieces()
{
    // The concat demuxer's quoting: a quote inside a quoted name is closed, escaped and reopened.
    std::ofstream list(pieceList);
    for (const fs::path& piece : pieces) {
        std::string quoted;
        for (char c : piece.string())
            quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        list << "file '" << quoted << "'\n";
    }
    if (!list.flush())
        QUENLO_THROW("Cannot join: could not write the list of pieces " + pieceList.string());
    return {"-f", "concat", "-safe", "0", "-i", pieceList.string()};
}

void Recorder::movePieceFrames()
{
    // Numbers run on across the pieces: if the first holds 60 frames, frame-00000.png of the
    // second becomes frame-00060.png.
    long next = 0;
    for (const fs::path& piece : pieces)
        for (const fs::path& frame : PieceFramesIn(piece)) {
            char name[32];
            std::snprintf(name, sizeof name, "frame-%05ld.png", next++);
            // Linked, so that the pieces stay whole until the join has succeeded.
            std::error_code linkFailed;
            fs::create_hard_link(frame, temporaryVideo / name, linkFailed);
            // Copies where the file system cannot make hard links; a failed copy throws and ends
            // the join.
            if (linkFailed)
                fs::copy_file(frame, temporaryVideo / name);
        }
}

std::unique_ptr<RecordingLock> RecordingLock::Take(const std::string& path, const std::string& holder, std::string& problem)
{
    const fs::path target = Named(path), file = Beside(target, "lock");
    // A run that ends removes the file, and a run that opened it just before then locks a file that
    // no longer has the name: such a lock is dropped and taken anew.
    for (int attempt = 0; attempt < 10; ++attempt) {
        // Made here, or there already: only a file this run made is this run's to remove.
        int fd = open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        const bool made = fd >= 0;
        if (!made && errno == EEXIST)
            fd = open(file.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ENOENT)
                continue; // removed in between by the run that held it
            return nullptr;
        }
        const bool locked = flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (!locked && errno != EWOULDBLOCK) {
            // A file system without locks: the run goes on unguarded, and leaves no file of it behind.
            if (made)
                unlink(file.c_str());
            close(fd);
            return nullptr;
        }
        if (!locked) {
            char who[512] = {};
            const ssize_t length = pread(fd, who, sizeof who - 1, 0);
            close(fd);
            std::string named(who, size_t(std::max<ssize_t>(length, 0)));
            while (!named.empty() && named.back() == '\n')
                named.pop_back();
            problem = "Cannot record to " + target.string() + ": another run is recording to it" +
                      (named.empty() ? std::string() : " (" + named + ")") +
                      "; wait until it has ended, or record to another file";
            return nullptr;
        }
        struct stat opened = {}, current = {};
        if (fstat(fd, &opened) == 0 && stat(file.c_str(), &current) == 0 && opened.st_ino == current.st_ino &&
            opened.st_dev == current.st_dev) {
            // The note is for the message another run gives; the lock holds without it.
            const std::string line = holder + "\n";
            if (ftruncate(fd, 0) == 0)
                (void)!pwrite(fd, line.data(), line.size(), 0);
            RemoveIfCutShort(file.string());
            return std::unique_ptr<RecordingLock>(new RecordingLock(file, fd));
        }
        close(fd);
    }
    return nullptr;
}

RecordingLock::~RecordingLock()
{
    // Removed while still held: a run that opened the file meanwhile sees that its name has gone.
    unlink(file.c_str());
    KeepIfCutShort(file.string());
    close(fd);
}
