#pragma once
// The context every GL test draws in: a hidden window on the software driver, the resource folder
// the test names, and the log ring so tests can read what was logged.
#include "platform/GLDebug.h"
#include "core/Log.h"
#include "core/ResourceFolder.h"
#include "platform/QuenloWindow.h"

#include <GL/glew.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Messages in the log ring, oldest first.
inline std::vector<std::string> LoggedMessages()
{
    std::vector<std::string> messages;
    const LogRing* ring = GetLogRing();
    for (int i = 0; ring && i < LogCount(); ++i)
        messages.push_back((*ring)[size_t((LogNewestIndex() - LogCount() + 1 + i + LogRingSize) % LogRingSize)].message);
    return messages;
}

// The message of what the action throws, or "" when it throws nothing.
inline std::string ErrorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

inline bool WasLogged(const std::string& message)
{
    const auto messages = LoggedMessages();
    return std::find(messages.begin(), messages.end(), message) != messages.end();
}

// A debug context whose driver errors fail the test: every error the driver reports while a test
// runs is a failure, with the driver's message, unless the test takes it with takeGLErrors().
class GLTest : public testing::Test {
protected:
    void SetUp() override
    {
        CreateLogRing();
        SetResourceFolder(resourceFolder());
        window = std::make_unique<Window>(windowSettings(), WindowVisibility::Hidden, GLContextKind::Debug);
        glewExperimental = GL_TRUE;
        ASSERT_EQ(glewInit(), GLEW_OK);
        while (glGetError() != GL_NO_ERROR) {
        }
        ASSERT_TRUE(EnableGLErrorReports([this](const std::string& message) { glErrors.push_back(message); }))
            << "the GL driver offers no KHR_debug";
    }
    void TearDown() override
    {
        expectNoGLErrors();
        DisableGLErrorReports();
        window.reset();
        DestroyLogRing();
    }
    // The engine's defaults unless the test needs others.
    virtual std::filesystem::path resourceFolder() const { return DefaultResourceFolder; }
    virtual WindowSettings windowSettings() const { return {}; }

public:
    // For tests that provoke driver errors on purpose: the errors reported so far, now forgiven.
    std::vector<std::string> takeGLErrors() { return std::exchange(glErrors, {}); }

    void expectNoGLErrors()
    {
        for (const std::string& message : takeGLErrors())
            ADD_FAILURE() << "GL error: " << message;
    }

protected:
    std::unique_ptr<Window> window;
    std::vector<std::string> glErrors;
};
