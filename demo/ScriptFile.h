#pragma once
// The show's script as written in resources/script.json: its acts, its schedule of timed items and
// the keys of the camera's flight and the duck's swim, read and checked line by line so that a
// mistake is reported where the show maker made it.
#include <glm/glm.hpp>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

// Where one act of the show begins on its clock.
struct Act {
    std::string name;
    float start;
};

struct ScriptItem {
    enum class Kind { Pose, Quacks, Music, Ramp, Flag, Flight, Swim };
    Kind kind;
    std::string name;
    float start = 0.0f;
    float duration = 0.0f;   // ramps and flags
    std::string drives;      // the value a ramp or flag sets (introFadeIn, eruptionActive, ...)
    int track = 0;           // music
    bool paused = false;     // quacks
    glm::dvec3 eye{0.0}, direction{0.0}; // the pose
    int line = 0;
};

struct FlightKey {
    float time;
    glm::dvec3 eye, lookAt;
    bool lookAtSwimHeight = false; // looks at lookAt at the duck's swimming height instead
};

struct SwimKey {
    float x, z, time;
};

struct ScriptData {
    std::vector<Act> acts;
    std::vector<ScriptItem> schedule; // in the file's order, which orders items of the same start
    std::vector<FlightKey> flight;
    std::vector<SwimKey> swim;

    // The item of `kind` (the first one), or of `kind` driving `drives`; throws when there is none.
    const ScriptItem& item(ScriptItem::Kind kind, const std::string& drives = {}) const;
};

// A mistake in a script's text, at its line.
struct ScriptFault : std::runtime_error {
    ScriptFault(int at, const std::string& what) : std::runtime_error(what), line(at) {}
    int line;
};

// The script in `text`, checked; throws ScriptFault at the first mistake.
ScriptData ParseScript(const std::string& text);
// The largest script file read.
constexpr std::uintmax_t MaxScriptBytes = 4u << 20;
// The script in the regular file `file`, checked; throws ScriptFault at the first mistake, at line 0
// when the file cannot be read (in words that follow its name: "does not exist", "is a named pipe,
// not a regular file", ...). Nothing waits on a pipe or reads without end.
ScriptData LoadScript(const std::filesystem::path& file);
// The same, throwing instead what names the file, the line and the mistake, with what to do.
ScriptData ReadScriptFile(const std::filesystem::path& file);
// The script's file in the resource folder.
std::filesystem::path ScriptFilePath();
