#pragma once
// Records the show: every frame is read back (through two pixel-buffer objects, so one frame's
// read overlaps the next frame's work) and streamed to the ffmpeg program, and the sound is mixed
// in lock-step with the frames. A path ending in ".mp4" gives an H.264 video with the sound;
// any other path is a folder of numbered PNG frames with the sound beside them. Everything is
// written under temporary names and renamed only once complete.
//
// A video (not a piece of one) carries its chapters, and a WebVTT file of them goes beside it
// ("show.vtt" for "show.mp4").
//
// A long recording can be made in pieces: each piece holds consecutive frames of the window and no
// sound, and the join mixes the sound of the whole window in one pass (drawing nothing) and puts
// it together with the pieces' frames, which are copied, not encoded again.
#include "Chapters.h"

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
    enum class Part {
        Whole, // the frames and the sound
        Piece, // the frames of a piece, no sound
        Join,  // the sound, then the pieces' frames
    };

    // The sound files' own rate: the mix copies their samples without resampling, so the same show
    // time gives the same samples however the recording got there.
    static constexpr int SampleRate = 44100;

    // Why a recording to `path` cannot be made (no ffmpeg on the PATH, a folder that cannot be
    // written, a folder that is not empty, a missing piece to join), or "" when it can. `pieces`
    // is the number of pieces a join puts together.
    static std::string Problem(const std::string& path, Part part = Part::Whole, int pieces = 0);
    // A file among the partial files beside a recording to `target` (".show.mp4.partial-<what>"),
    // which RemoveRecording removes with them.
    static std::filesystem::path PartialFile(const std::filesystem::path& target, const std::string& what);
    // Removes a recording and whatever partial files and lock its recorder left beside it, once that
    // recorder has ended.
    static void RemoveRecording(const std::filesystem::path& target);
    // Where piece k of n of a recording to `path` goes: beside it, "show.piece-2-of-4.mp4" for
    // "show.mp4", "frames.piece-2-of-4" for the folder "frames".
    static std::filesystem::path PiecePath(const std::string& path, int k, int n);

    // Consecutive frames of the show: the first one's number on the fixed step, and how many.
    struct Frames {
        long first = 0;
        long count = 0;
    };
    // Frames from one key frame to the next in a recording to `path` at `fps`: a video has one a
    // second; every PNG frame stands alone.
    static int KeyFrameInterval(const std::string& path, int fps);
    // Piece k of n of `window`: whole groups of `interval` frames (the last may be cut short by the
    // window's end), as even as whole groups allow. Encoded alike from a key frame, a video's pieces
    // join into the very frames one encoding of the window gives.
    static Frames Piece(const Frames& window, int k, int n, int interval);

    // Starts the encoder; `seconds` is the length of the recording, for the progress display. A
    // piece gets its own frames, a join those of each piece in order. Throws with a message that
    // says what is wrong.
    Recorder(const std::string& path, int framesPerSecond, int width, int height, double seconds,
             Part part = Part::Whole, std::vector<Frames> pieceFrames = {});
    // Removes whatever an unfinished recording left behind.
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // The frame in the back buffer (not when joining) and the sound that goes with it (not for a piece).
    void captureFrame();
    // Completes the file or folder and gives it its name; throws when the encoder failed. False when
    // an interruption came first: then nothing is written.
    bool finish();

    // The chapters of a video, timed from its first frame; set before finish. A piece takes none:
    // its join has those of the whole recording.
    void setChapters(std::vector<Chapter> list) { chapters = std::move(list); }
    // Whether a recording to `path` is a video (".mp4"), not PNG frames.
    static bool IsVideo(const std::string& path);
    // Where the chapter file of a video recorded to `target` goes.
    static std::filesystem::path ChapterFile(const std::filesystem::path& target);

    int frames() const { return frameCount; }
    const std::filesystem::path& path() const { return target; }

private:
    void writeFrame(GLuint buffer);
    void writeSound();
    static void writeText(const std::filesystem::path& file, const std::string& text);
    void showProgress(bool last);
    // Runs an encoder step to its end; false when an interruption stopped it.
    bool encode(const std::vector<std::string>& arguments, const std::string& what);
    bool finished(ChildProcess& step, const std::string& what);
    bool finishVideo(const std::vector<std::string>& rawSound);
    bool finishFrames(const std::vector<std::string>& rawSound);
    // Gives the finished file or folder the target's name, unless an interruption came first.
    bool publish(const std::filesystem::path& finishedFile);
    // Refuses pieces recorded for other frames, another rate or size, or missing frames.
    void checkPieces();
    // The pieces' frames as one video stream: the concat demuxer's list.
    std::vector<std::string> joinedPieces();
    // The pieces' frames moved into the folder, numbered on.
    void movePieceFrames();
    // What a piece holds, as it is written into it: its frames, the rate and the size.
    std::string label(const Frames& frames) const;
    // Refuses to join piece k when it was recorded for other frames, rate or size, or lacks frames.
    void checkPiece(size_t k, const std::string& recordedLabel, long heldFrames) const;
    // The encoder's last messages, for an error, when they were kept.
    std::string encoderMessages() const;

    std::filesystem::path target;
    bool video;
    Part part;
    std::vector<Frames> pieceFrames;
    std::vector<std::filesystem::path> pieces;
    int fps, width, height;
    double seconds;
    std::filesystem::path temporaryVideo, temporaryFinal, temporarySound, encoderLog, pieceList, chapterMetadata,
        temporaryChapters;
    std::vector<Chapter> chapters;
    std::unique_ptr<ChildProcess> encoder;
    std::ofstream sound;
    std::array<GLuint, 2> pixelBuffers{};
    std::vector<float> samples;
    long long samplesWritten = 0;
    int frameCount = 0;
    bool progressOnTerminal;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now(), lastProgress = started;
};

// Holds the target of a recording for one run at a time, so that two runs never write one file: a
// lock file beside it (".show.mp4.lock") that names the run holding it. Taken before a window
// opens, given up when the run ends, and removed with the partial files when the run is cut short.
class RecordingLock {
public:
    // The lock on the target of a recording to `path`, for the run `holder` names. Nothing when
    // another run holds it, with the line that names that run in `problem`; nothing and no problem
    // when no lock file can be made there (the checks of the folder then say why).
    static std::unique_ptr<RecordingLock> Take(const std::string& path, const std::string& holder, std::string& problem);
    ~RecordingLock();
    RecordingLock(const RecordingLock&) = delete;
    RecordingLock& operator=(const RecordingLock&) = delete;

private:
    RecordingLock(std::filesystem::path lockFile, int descriptor) : file(std::move(lockFile)), fd(descriptor) {}
    std::filesystem::path file;
    int fd;
};
