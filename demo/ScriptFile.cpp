/*
 * Turns the JSON text of the show's script into ScriptData, or throws a ScriptFault that carries
 * the line at fault. Reader parses the text into a tree of Values; Members then takes an object's
 * members by name and type and refuses what nobody asked for. ParseScript drives both, and reads
 * the schedule before the key lists because keys are checked against the start of their path,
 * which is a schedule item. LoadScript adds the reading of the file, and ReadScriptFile turns the
 * faults into errors with advice.
 */
#include "ScriptFile.h"

#include "ShowScript.h"

#include "core/Exception.h"
#include "core/FSUtils.h"
#include "core/ResourceFolder.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>

namespace {

// A JSON value that remembers the line it starts on; numbers keep their text, so that each is
// converted once, to the precision its field has.
struct Value {
    enum class Type { Null, Bool, Number, String, Array, Object };
    Type type = Type::Null;
    int line = 0;
    bool boolean = false;
    std::string text; // a string's characters, a number's digits
    std::vector<Value> elements;
    // Only declared here, because a Member holds a Value and needs the finished type; a vector may
    // name it before it is defined.
    struct Member;
    std::vector<Member> members; // in the file's order
};

struct Value::Member {
    std::string name;
    Value value;
};

// A recursive-descent parser over one position: a method that reads something leaves `at` just
// past it. Lines are counted in skipSpace alone, which is enough because a string may not hold a
// raw line break. The source is held by reference and must outlive the reader.
class Reader {
public:
    explicit Reader(const std::string& source) : text(source) {}

    Value document()
    {
        Value v = value();
        skipSpace();
        if (at < text.size())
            throw ScriptFault(line, "text after the end of the script");
        return v;
    }

private:
    void skipSpace()
    {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) {
            if (text[at] == '\n')
                ++line;
            ++at;
        }
    }
    [[noreturn]] void fail(const std::string& what) const { throw ScriptFault(line, what); }
    // Skips space and shows the next character without taking it. It throws at the end of the
    // text, so after a call text[at] can be read without another check.
    char peek()
    {
        skipSpace();
        if (at >= text.size())
            fail("the script ends early (a bracket or brace left open?)");
        return text[at];
    }
    void expect(char c)
    {
        if (peek() != c)
            fail(std::string("'") + c + "' expected, '" + text[at] + "' found");
        ++at;
    }
    // The end of a list or object, after its last element.
    void close(char c)
    {
        if (peek() != c)
            fail(std::string("',' or '") + c + "' expected, '" + text[at] + "' found");
        ++at;
    }
    // Takes the word only if it stands right here, and otherwise leaves the position alone, so
    // words can be tried in turn. What follows is not looked at: "truex" reads as true, and the x
    // then fails where a comma or bracket is due.
    bool word(const char* w)
    {
        const std::string s(w);
        if (text.compare(at, s.size(), s) != 0)
            return false;
        at += s.size();
        return true;
    }

    Value value()
    {
        // Bounds the recursion, so that a long run of open brackets ends in a message and not in
        // an exhausted stack. What the show reads goes five deep: the script, its schedule, an
        // item, its eye, a number.
        if (++depth > 32)
            fail("nested too deep");
        // Peeking first moves past blank lines, so the line stored next is the one the value
        // starts on.
        const char c = peek();
        Value v;
        v.line = line;
        if (c == '{') {
            v.type = Value::Type::Object;
            ++at;
            if (peek() != '}') {
                for (;;) {
                    if (peek() != '"')
                        fail("a member's name in quotes expected");
                    // Kept before the name and value are read, as the value may begin lines
                    // further down.
                    const int nameLine = line;
                    std::string name = string();
                    for (const auto& [existing, _] : v.members)
                        if (existing == name)
                            throw ScriptFault(nameLine, "\"" + name + "\" given twice");
                    expect(':');
                    Value member = value();
                    // Replaces the value's own line by that of its name, so a complaint about a
                    // member points to where the member is written.
                    member.line = nameLine;
                    v.members.push_back({std::move(name), std::move(member)});
                    // A comma must be followed by another member: after a trailing one the loop
                    // meets the closing brace where a quoted name is due, and fails. Lists behave
                    // alike, as value() does not accept a closing bracket.
                    if (peek() == ',') {
                        ++at;
                        continue;
                    }
                    break;
                }
            }
            close('}');
        } else if (c == '[') {
            v.type = Value::Type::Array;
            ++at;
            if (peek() != ']') {
                for (;;) {
                    v.elements.push_back(value());
                    if (peek() == ',') {
                        ++at;
                        continue;
                    }
                    break;
                }
            }
            close(']');
        } else if (c == '"') {
            v.type = Value::Type::String;
            v.text = string();
        } else if (word("true") || word("false")) {
            v.type = Value::Type::Bool;
            // Tells which of the two words matched from the characters just taken: "true" ends in
            // "ue", "false" in "se".
            v.boolean = text[at - 1] == 'e' && text[at - 2] == 'u';
        } else if (word("null")) {
            v.type = Value::Type::Null;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            v.type = Value::Type::Number;
            const size_t begin = at;
            // Gathers whatever could belong to a number and leaves the judgement to strtod, which
            // must use up the whole text. "1-2" is gathered whole, but strtod stops at the minus,
            // so it is refused; "1e999" is refused as out of range. The double is just a check:
            // the text is what is kept.
            while (at < text.size() && std::string_view("+-0123456789.eE").find(text[at]) != std::string_view::npos)
                ++at;
            v.text = text.substr(begin, at - begin);
            char* end = nullptr;
            errno = 0;
            const double d = std::strtod(v.text.c_str(), &end);
            if (*end != '\0' || errno == ERANGE || !std::isfinite(d))
                fail("\"" + Excerpt(v.text) + "\" is not a number");
        } else {
            fail("a value expected, '" + Excerpt(std::string(1, c)) + "' found");
        }
        --depth;
        return v;
    }

    std::string string()
    {
        // The caller has seen the opening quote, so it is skipped unread.
        ++at; // the opening quote
        std::string s;
        while (at < text.size() && text[at] != '"') {
            if (text[at] == '\n')
                fail("a string runs past the end of its line");
            if (text[at] == '\\') {
                // A backslash as the very last character leaves the loop, and the check after it
                // reports the unclosed string.
                if (++at >= text.size())
                    break;
                const char e = text[at];
                const char* plain = "\"\\/";
                if (std::string_view(plain).find(e) != std::string_view::npos)
                    s += e;
                else if (e == 'n')
                    s += '\n';
                else if (e == 't')
                    s += '\t';
                else
                    fail(std::string("the escape \\") + e + " is not read here");
                ++at;
                continue;
            }
            // Other bytes are copied as they are, so UTF-8 text passes through unchanged.
            s += text[at++];
        }
        if (at >= text.size())
            fail("a string is not closed");
        ++at;
        return s;
    }

    const std::string& text;
    size_t at = 0;
    int line = 1;
    int depth = 0;
};

// Worded to fit after "must be" and "not" in the messages.
const char* TypeName(Value::Type type)
{
    switch (type) {
    case Value::Type::Null: return "null";
    case Value::Type::Bool: return "true or false";
    case Value::Type::Number: return "a number";
    case Value::Type::String: return "a string";
    case Value::Type::Array: return "a list";
    case Value::Type::Object: return "an object";
    }
    return "";
}

// An object's members, each to be taken once; what is left over is a name the script does not know.
class Members {
public:
    // Keeps a reference to the object and the bare pointer `what`, so both must outlive this.
    // Later faults rely on the check here that the value is an object.
    Members(const Value& object, const char* what) : value(object), kind(what)
    {
        if (object.type != Value::Type::Object)
            throw ScriptFault(object.line, std::string(kind) + " must be an object { ... }, not " + TypeName(object.type));
    }

    const Value* find(const std::string& name)
    {
        for (const auto& [key, member] : value.members)
            if (key == name) {
                // Counts as taken as soon as it is asked for, whether or not its type then proves
                // right; finish works from this set.
                taken.insert(name);
                return &member;
            }
        return nullptr;
    }
    const Value& get(const std::string& name, Value::Type type)
    {
        // A missing member is reported at the object's line, since it has none of its own; a wrong
        // type at the member's.
        const Value* v = find(name);
        if (!v)
            throw ScriptFault(value.line, std::string(kind) + " has no \"" + name + "\"");
        return typed(name, *v, type);
    }
    const Value& typed(const std::string& name, const Value& v, Value::Type type) const
    {
        if (v.type != type)
            throw ScriptFault(v.line, "\"" + name + "\" must be " + TypeName(type) + ", not " + TypeName(v.type));
        return v;
    }
    std::string string(const std::string& name) { return get(name, Value::Type::String).text; }
    float number(const std::string& name)
    {
        // From its digits, as a float (a float of the double could round twice); a double beyond
        // a float's range is refused.
        const Value& v = get(name, Value::Type::Number);
        // 1e39 passes the parser as a double but becomes infinite as a float, and is refused here.
        const float f = std::strtof(v.text.c_str(), nullptr);
        if (!std::isfinite(f))
            throw ScriptFault(v.line, "\"" + name + "\" is " + Excerpt(v.text) + ", beyond what the show can time or place");
        return f;
    }
    bool boolean(const std::string& name, bool fallback)
    {
        const Value* v = find(name);
        // The fallback is for an absent member alone; one that is present with another type is
        // still a fault.
        return v ? typed(name, *v, Value::Type::Bool).boolean : fallback;
    }
    glm::dvec3 vector(const std::string& name)
    {
        const Value& v = get(name, Value::Type::Array);
        if (v.elements.size() != 3)
            throw ScriptFault(v.line, "\"" + name + "\" must be a list of three numbers [x, y, z]");
        glm::dvec3 result;
        // The coordinates stay in double, as the camera's directions are computed in double before
        // they are rounded.
        for (int i = 0; i < 3; ++i)
            result[i] = std::strtod(typed(name, v.elements[size_t(i)], Value::Type::Number).text.c_str(), nullptr);
        return result;
    }
    // Throws at the first member nobody asked for.
    void finish() const
    {
        // Goes in the file's order, so the first unknown name is the one reported. Call it after
        // the last find or get, or members still to be read would count as unknown.
        for (const auto& [key, member] : value.members)
            if (!taken.count(key))
                throw ScriptFault(member.line, std::string(kind) + " has no member \"" + Excerpt(key) + "\"");
    }
    int line() const { return value.line; }

private:
    const Value& value;
    const char* kind;
    std::set<std::string> taken;
};

std::string Seconds(float t)
{
    // A stream drops trailing zeros, so 12.5 reads "12.5" and not "12.500000" as std::to_string
    // would have it.
    std::ostringstream s;
    s << t;
    return s.str();
}

// A time on the show's clock: from 0 to its end.
float ShowTime(Members& m, const std::string& name)
{
    const float t = m.number(name);
    if (!(t >= 0.0f && t <= ShowScript::ShowLength))
        throw ScriptFault(m.line(), "\"" + name + "\" is " + Seconds(t) + ", outside the show (0 to " +
                                        Seconds(ShowScript::ShowLength) + " seconds)");
    return t;
}

// A new kind also needs its case in ReadItem, its name in the message there and its case in
// ShowScript::build.
const std::map<std::string, ScriptItem::Kind> Kinds = {
    {"pose", ScriptItem::Kind::Pose},   {"quacks", ScriptItem::Kind::Quacks}, {"music", ScriptItem::Kind::Music},
    {"ramp", ScriptItem::Kind::Ramp},   {"flag", ScriptItem::Kind::Flag},     {"flight", ScriptItem::Kind::Flight},
    {"swim", ScriptItem::Kind::Swim},
};
// These names and the flags below must match the maps in ShowScript::build, which looks them up
// with at() and would throw for one it lacks.
const std::vector<std::string> Ramps = {"introFadeIn", "introBlend", "introWavyness", "introFadeOut",
                                        "sunRise",     "sunSet",     "outroFade",     "creditsFade"};
const std::vector<std::string> Flags = {"showcaseActive", "eruptionActive"};

std::string OneOf(const std::vector<std::string>& names)
{
    std::string s;
    for (const std::string& n : names)
        s += (s.empty() ? "" : ", ") + n;
    return s;
}

ScriptItem ReadItem(const Value& v)
{
    Members m(v, "a schedule item");
    // Value-initialized, so that fields the item's kind does not use have settled values;
    // ParseScript takes an empty `drives` to mean that the item drives nothing.
    ScriptItem item{};
    item.line = v.line;
    item.name = m.string("name");
    const std::string kind = m.string("kind");
    const auto found = Kinds.find(kind);
    if (found == Kinds.end())
        throw ScriptFault(v.line, "unknown kind \"" + kind + "\" (pose, quacks, music, ramp, flag, flight or swim)");
    item.kind = found->second;
    item.start = ShowTime(m, "start");
    switch (item.kind) {
    case ScriptItem::Kind::Pose:
        item.eye = m.vector("eye");
        item.direction = m.vector("direction");
        // The pose is built by looking from the eye to eye + direction, and a direction without a
        // horizontal part gives no heading to build it from.
        if (item.direction.x == 0.0 && item.direction.z == 0.0)
            throw ScriptFault(v.line, "\"direction\" must not be zero or straight up or down");
        break;
    case ScriptItem::Kind::Quacks: item.paused = m.boolean("paused", false); break;
    case ScriptItem::Kind::Music: {
        // Read as a float and compared before the conversion, so 1.5 is refused and not cut down
        // to track 1.
        const float track = m.number("track");
        if (track != 1.0f && track != 2.0f)
            throw ScriptFault(v.line, "\"track\" must be 1 or 2, the soundtrack's tracks");
        item.track = int(track);
        break;
    }
    case ScriptItem::Kind::Ramp:
    case ScriptItem::Kind::Flag: {
        const std::vector<std::string>& known = item.kind == ScriptItem::Kind::Ramp ? Ramps : Flags;
        item.drives = m.string("drives");
        if (std::find(known.begin(), known.end(), item.drives) == known.end())
            throw ScriptFault(v.line, "a " + kind + " drives one of " + OneOf(known) + ", not \"" + item.drives + "\"");
        item.duration = m.number("duration");
        // The end is summed in double: in float, a sum slightly past the show's end could round
        // back onto it and be let through.
        if (!(item.duration > 0.0f) || !(double(item.start) + double(item.duration) <= ShowScript::ShowLength))
            throw ScriptFault(v.line, "\"duration\" is " + Seconds(item.duration) +
                                          ": it must be more than 0 and end by the show's end at " +
                                          Seconds(ShowScript::ShowLength) + " seconds");
        break;
    }
    // These give just a start here; their keys stand in the script's own "flight" and "swim"
    // lists.
    case ScriptItem::Kind::Flight:
    case ScriptItem::Kind::Swim: break;
    }
    // After the switch, so that a member belonging to another kind, such as "track" on a ramp, is
    // refused as well.
    m.finish();
    return item;
}

// Key times count from the path's start; keys come in the order of their times.
template <class Key, class ReadKey>
std::vector<Key> ReadKeys(const Value& list, const char* path, float start, ReadKey readKey)
{
    std::vector<Key> keys;
    for (const Value& v : list.elements) {
        Members m(v, "a key");
        // A key may carry a name as a note for the reader. Asking for it marks it as taken, so
        // finish accepts it; its value is not used.
        m.find("name");
        Key key = readKey(m);
        // Equal times pass; a key is refused when it goes back in time.
        if (!keys.empty() && key.time < keys.back().time)
            throw ScriptFault(v.line, "a key at " + Seconds(key.time) + " s after one at " + Seconds(keys.back().time) +
                                          " s: the keys of the " + path + " must be in the order of their times");
        // The key's time is relative, so the path's start is added: in a flight starting at 10, a
        // key at 5 falls at 15 on the show's clock.
        if (!(double(start) + double(key.time) <= ShowScript::ShowLength))
            throw ScriptFault(v.line, "a key at " + Seconds(key.time) + " s after the " + path + "'s start at " +
                                          Seconds(start) + " s is after the show's end");
        m.finish();
        keys.push_back(key);
    }
    if (keys.size() < 4)
        throw ScriptFault(list.line, std::string("the ") + path +
                                         " needs at least four keys (the first and last only shape its ends)");
    return keys;
}

} // namespace

const ScriptItem& ScriptData::item(ScriptItem::Kind kind, const std::string& drives) const
{
    // Gives the first match, and an empty `drives` matches any item of the kind. The reference
    // points into the schedule and lasts as long as that is left unchanged. For a parsed script,
    // the flight, the swim and the known ramps and flags are sure to be found, so a miss is a
    // mistake in the calling code.
    for (const ScriptItem& i : schedule)
        if (i.kind == kind && (drives.empty() || i.drives == drives))
            return i;
    throw std::logic_error("the script has no item for " + drives);
}

ScriptData ParseScript(const std::string& text)
{
    // Kept in a named variable because the Members below refer into it.
    const Value document = Reader(text).document();
    Members top(document, "the script");
    ScriptData data;

    const Value& acts = top.get("acts", Value::Type::Array);
    for (const Value& v : acts.elements) {
        Members m(v, "an act");
        // Braces evaluate from left to right, so a missing name is reported before a bad start.
        Act act{m.string("name"), ShowTime(m, "start")};
        if (!data.acts.empty() && act.start < data.acts.back().start)
            throw ScriptFault(v.line, "the acts must be in the order of their starts");
        m.finish();
        data.acts.push_back(std::move(act));
    }

    const Value& schedule = top.get("schedule", Value::Type::Array);
    std::set<std::string> driven;
    int flights = 0, swims = 0;
    for (const Value& v : schedule.elements) {
        ScriptItem item = ReadItem(v);
        // insert reports whether the name was new. Together with the check after the loop, each
        // ramp and flag is driven exactly once, so ShowScript::build gives a value to every
        // pointer in its maps.
        if (!item.drives.empty() && !driven.insert(item.drives).second)
            throw ScriptFault(v.line, "\"" + item.drives + "\" is driven by an earlier item already");
        flights += item.kind == ScriptItem::Kind::Flight;
        swims += item.kind == ScriptItem::Kind::Swim;
        // Checked inside the loop, so the fault names the line of the second flight or swim.
        if (flights > 1 || swims > 1)
            throw ScriptFault(v.line, "the show has one " + std::string(flights > 1 ? "flight" : "swim"));
        data.schedule.push_back(std::move(item));
    }
    for (const auto* names : {&Ramps, &Flags})
        for (const std::string& name : *names)
            if (!driven.count(name))
                throw ScriptFault(schedule.line, "no item drives \"" + name + "\"");
    // The key lists below look up both items for their starts, so their absence has to be reported
    // before that.
    if (!flights || !swims)
        throw ScriptFault(schedule.line, std::string("the schedule has no ") + (flights ? "swim" : "flight"));

    data.flight = ReadKeys<FlightKey>(top.get("flight", Value::Type::Array), "flight",
                                      data.item(ScriptItem::Kind::Flight).start, [](Members& m) {
                                          FlightKey key{m.number("time"), m.vector("eye"), m.vector("lookAt")};
                                          key.lookAtSwimHeight = m.boolean("lookAtSwimHeight", false);
                                          // ShowScript divides by the distance from the eye to the
                                          // point looked at, which would be zero here.
                                          if (key.eye == key.lookAt)
                                              throw ScriptFault(m.line(), "the eye looks at itself");
                                          return key;
                                      });
    data.swim = ReadKeys<SwimKey>(top.get("swim", Value::Type::Array), "swim", data.item(ScriptItem::Kind::Swim).start,
                                  [](Members& m) { return SwimKey{m.number("x"), m.number("z"), m.number("time")}; });
    // Comes after the last list is read, when a name still untaken at the top level is truly
    // unknown.
    top.finish();
    return data;
}

std::filesystem::path ScriptFilePath() { return ResourceFolder() / "script.json"; }

ScriptData LoadScript(const std::filesystem::path& file)
{
    std::string text, problem;
    if (!ReadRegularFile(file, MaxScriptBytes, text, problem))
        throw ScriptFault(0, problem);
    return ParseScript(text);
}

ScriptData ReadScriptFile(const std::filesystem::path& file)
{
    // A ScriptFault goes no further than this. Callers that want the bare fault with its line use
    // LoadScript.
    try {
        return LoadScript(file);
    } catch (const ScriptFault& fault) {
        if (fault.line == 0)
            QUENLO_THROW_ADVISED("Cannot read the script " + file.string(),
                                 quenlo::FileAdvice(file, "script", fault.what(), "put back the script the engine came with"));
        const std::string problem = "has a mistake at line " + std::to_string(fault.line) + ": " + fault.what();
        QUENLO_THROW_ADVISED("The script " + file.string() + " " + problem,
                             quenlo::FileAdvice(file, "script", problem,
                                                "mend it, or put back the script the engine came with"));
    }
}
