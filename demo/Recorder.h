#pragma once
// Records the show: every frame is read back (through two pixel-buffer objects, so one frame's
// read overlaps the next frame's work) and streamed to the ffmpeg program, and the sound is mixed
// in lock-step with the frames. A path ending in ".mp4" gives an H.264 video with the sound;
// any other path is a folder of numbered PNG frames with the sound beside them. Everything is
// written under temporary names and renamed only once complete.
#include <GL/glew.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

class ChildProcess;

class Recorder {
public:
    // The sound files' own rate: the mix copies their samples without resampling, so the same show
    // time gives the same samples however the recording got there.
    static constexpr int SampleRate = 44100;

    // Why a recording to `path` cannot be made (no ffmpeg on the PATH, a folder that cannot be
    // written, a folder that is not empty), or "" when it can.
    static std::string Problem(const std::string& path);

    // Starts the encoder; `seconds` is the length of the recording, for the progress display.
    // Throws with a message that says what is wrong.
    Recorder(const std::string& path, int framesPerSecond, int width, int height, double seconds);
    // Removes whatever an unfinished recording left behind.
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // The frame in the back buffer and the sound that goes with it.
    void captureFrame();
    // Completes the file or folder and gives it its name; throws when the encoder failed.
    void finish();

    int frames() const { return frameCount; }
    const std::filesystem::path& path() const { return target; }

private:
    void writeFrame(GLuint buffer);
    void writeSound();
    void showProgress(bool last);
    void encode(const std::vector<std::string>& arguments, const std::string& what);
    // The encoder's last messages, for an error, when they were kept.
    std::string encoderMessages() const;

    std::filesystem::path target;
    bool video;
    int fps, width, height;
    double seconds;
    std::filesystem::path temporaryVideo, temporaryFinal, temporarySound, encoderLog;
    std::unique_ptr<ChildProcess> encoder;
    std::ofstream sound;
    std::array<GLuint, 2> pixelBuffers{};
    std::vector<float> samples;
    long long samplesWritten = 0;
    int frameCount = 0;
    bool progressOnTerminal;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now(), lastProgress = started;
};
