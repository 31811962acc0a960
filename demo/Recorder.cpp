#include "Recorder.h"

#include "core/Exception.h"
#include "core/FSUtils.h"
#include "core/Log.h"
#include "sound/QuenloSound.h"
#include "core/Process.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

bool EndsWithMp4(const fs::path& path)
{
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return extension == ".mp4";
}

// A name beside the target that nobody else uses: ".<name>.<what>".
fs::path Beside(const fs::path& target, const std::string& what)
{
    return target.parent_path() / ("." + target.filename().string() + "." + what);
}

const char* const EncoderAdvice = "The video encoder failed (its own messages are above): check that the disk is not full, "
                                  "and that scripts/setup installed ffmpeg with H.264 (libx264).";

std::string Minutes(double seconds)
{
    const int s = int(std::lround(seconds));
    return s >= 60 ? std::to_string(s / 60) + " min " + std::to_string(s % 60) + " s" : std::to_string(s) + " s";
}

} // namespace

std::string Recorder::Problem(const std::string& path)
{
    const fs::path target = fs::absolute(path);
    if (FindProgram("ffmpeg").empty())
        return "Cannot record: the program 'ffmpeg' was not found on the PATH (scripts/setup installs it)";
    if (!EndsWithMp4(target) && fs::exists(target) && !(fs::is_directory(target) && fs::is_empty(target)))
        return "Cannot record to " + target.string() + ": it exists and is not an empty folder";
    // The partial files go beside the target.
    if (const std::string reason = UnwritableReason(Beside(target, "probe")); !reason.empty())
        return "Cannot record to " + target.string() + ": " + reason;
    return "";
}

Recorder::Recorder(const std::string& path, int framesPerSecond, int frameWidth, int frameHeight, double length)
    : target(fs::absolute(path)), video(EndsWithMp4(path)), fps(framesPerSecond), width(frameWidth),
      height(frameHeight), seconds(length), progressOnTerminal(isatty(STDOUT_FILENO) != 0)
{
    if (const std::string problem = Problem(path); !problem.empty())
        QUENLO_THROW(problem);
    temporaryVideo = Beside(target, video ? "partial-video.mp4" : "partial");
    temporaryFinal = Beside(target, "partial.mp4");
    temporarySound = Beside(target, "partial-sound.f32");
    // A video's encoder keeps its messages for the error; PNG frames are written quietly, so any
    // message of the encoder goes straight to this program's error stream.
    if (video)
        encoderLog = Beside(target, "partial-ffmpeg.log");
    sound.open(temporarySound, std::ios::binary | std::ios::trunc);
    if (!sound)
        QUENLO_THROW("Cannot record to " + target.string() + ": its folder does not exist or cannot be written");
    if (!video) {
        fs::remove_all(temporaryVideo);
        fs::create_directories(temporaryVideo);
    }

    std::vector<std::string> arguments = {"-hide_banner", "-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgba",
                                          "-s", std::to_string(width) + "x" + std::to_string(height), "-r",
                                          std::to_string(fps), "-i", "pipe:0"};
    if (video) {
        // H.264 wants even sizes; the frames arrive bottom row first.
        for (const char* a : {"-vf", "vflip,scale=trunc(iw/2)*2:trunc(ih/2)*2", "-c:v", "libx264", "-preset", "medium",
                              "-crf", "18", "-pix_fmt", "yuv420p", "-f", "mp4"})
            arguments.emplace_back(a);
        arguments.push_back(temporaryVideo.string());
    } else {
        for (const char* a : {"-vf", "vflip", "-f", "image2", "-start_number", "0"})
            arguments.emplace_back(a);
        arguments.push_back((temporaryVideo / "frame-%05d.png").string());
    }
    encoder = std::make_unique<ChildProcess>("ffmpeg", arguments, encoderLog.string());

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
    encoder.reset();
    sound.close();
    std::error_code ignored;
    for (const fs::path& leftover : {temporaryFinal, temporarySound, encoderLog})
        if (!leftover.empty())
            fs::remove(leftover, ignored);
    fs::remove_all(temporaryVideo, ignored);
}

void Recorder::captureFrame()
{
    if (frameCount == 0)
        started = lastProgress = std::chrono::steady_clock::now(); // the rate counts frames, not start-up
    // This frame goes into one buffer while the previous frame's buffer is written out.
    const GLuint buffer = pixelBuffers[size_t(frameCount % 2)];
    glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    if (frameCount > 0)
        writeFrame(pixelBuffers[size_t((frameCount + 1) % 2)]);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    ++frameCount;
    writeSound();
    showProgress(false);
}

void Recorder::writeFrame(GLuint buffer)
{
    glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer);
    const void* pixels = glMapBuffer(GL_PIXEL_PACK_BUFFER, GL_READ_ONLY);
    const bool written = pixels && encoder->write(pixels, size_t(width) * size_t(height) * 4);
    glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
    if (!written)
        QUENLO_THROW_ADVISED("Recording failed: ffmpeg stopped taking frames" + encoderMessages(), EncoderAdvice);
}

void Recorder::writeSound()
{
    // The frames' share of the sound, rounded so that it never drifts from the picture.
    const long long due = (long long)(frameCount) * SampleRate / fps - samplesWritten;
    samples.resize(size_t(due) * 2);
    Sound::renderMix(samples.data(), int(due));
    sound.write(reinterpret_cast<const char*>(samples.data()), std::streamsize(samples.size() * sizeof(float)));
    samplesWritten += due;
}

std::string Recorder::encoderMessages() const
{
    return encoderLog.empty() ? std::string() : "\n" + LastLines(encoderLog.string(), 5);
}

void Recorder::showProgress(bool last)
{
    // On a terminal one line, rewritten twice a second; in a log (a pipe, a file, a job's output) a
    // plain line every ten seconds and one at the end.
    const auto now = std::chrono::steady_clock::now();
    const auto interval = progressOnTerminal ? std::chrono::milliseconds(500) : std::chrono::milliseconds(10000);
    if (!last && now - lastProgress < interval)
        return;
    lastProgress = now;
    const double elapsed = std::chrono::duration<double>(now - started).count();
    const double done = double(frameCount) / fps;
    const double rate = elapsed > 0 ? frameCount / elapsed : 0.0;
    const double left = rate > 0 ? (seconds - done) * fps / rate : 0.0;
    char line[160];
    std::snprintf(line, sizeof line, "Recording: %6.1f s of %.1f s  %5.1f %%  %5.1f frames/s  %s left", done, seconds,
                  100.0 * std::min(done / seconds, 1.0), rate, Minutes(std::max(left, 0.0)).c_str());
    if (progressOnTerminal)
        std::cout << '\r' << line << "    " << (last ? "\n" : "") << std::flush;
    else
        std::cout << line << std::endl;
}

void Recorder::encode(const std::vector<std::string>& arguments, const std::string& what)
{
    ChildProcess step("ffmpeg", arguments, encoderLog.string());
    if (step.wait() != 0)
        QUENLO_THROW_ADVISED("Recording failed: ffmpeg could not " + what + encoderMessages(), EncoderAdvice);
}

void Recorder::finish()
{
    if (frameCount > 0)
        writeFrame(pixelBuffers[size_t((frameCount + 1) % 2)]);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    sound.close();
    if (encoder->wait() != 0)
        QUENLO_THROW_ADVISED("Recording failed: ffmpeg could not encode the frames" + encoderMessages(), EncoderAdvice);
    showProgress(true);

    const std::vector<std::string> rawSound = {"-f", "f32le", "-ar", std::to_string(SampleRate), "-ac", "2", "-i",
                                               temporarySound.string()};
    std::vector<std::string> arguments = {"-hide_banner", "-loglevel", "error", "-y"};
    if (video) {
        arguments.insert(arguments.end(), {"-i", temporaryVideo.string()});
        arguments.insert(arguments.end(), rawSound.begin(), rawSound.end());
        for (const char* a : {"-map", "0:v", "-map", "1:a", "-c:v", "copy", "-c:a", "aac", "-b:a", "192k",
                              "-movflags", "+faststart", "-f", "mp4"})
            arguments.emplace_back(a);
        arguments.push_back(temporaryFinal.string());
        encode(arguments, "add the sound");
        fs::rename(temporaryFinal, target);
        fs::remove(temporaryVideo);
    } else {
        arguments.insert(arguments.end(), rawSound.begin(), rawSound.end());
        arguments.push_back((temporaryVideo / "sound.wav").string());
        encode(arguments, "write the sound");
        if (fs::exists(target))
            fs::remove(target); // an empty folder
        fs::rename(temporaryVideo, target);
    }
    LogInfo(boost::format("Recorded %1% frames (%2% s) to %3%") % frameCount % (double(frameCount) / fps) %
            target.string());
    LogInfo(boost::format("Wrote %1% (%2%)") % target.string() % SizeText(SizeOnDisk(target)));
}
