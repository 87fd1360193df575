#pragma once
// The test platform: the window model driven by a script of user steps, an
// in-memory registry, and one ordered log of what both did.
#include "MemoryRegistry.h"
#include "platform/common/ModelWindowing.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace headless {

struct MessageBoxRecord {
    String16 text;
    String16 caption;
    unsigned style = 0; // what the call passed: fw::kMessageBox values
    bool ownerVisible = false; // the dialog was on screen while the box was
    bool ownerEnabled = false; // ... and took input
    bool dismissed = false;
};

class User;
using Step = std::function<void(User&)>;

// What a person sees and does: the dialog on top, or the message box over it.
class User {
public:
    explicit User(class Platform& platform) : m_platform(platform) {}

    // Seeing.
    bool DialogShown() const;
    const model::DialogWindow& Dialog() const;
    std::vector<String16> Items(int listId) const;
    bool Enabled(int id) const;
    int FocusedId() const; // 0 when nothing has the focus
    const MessageBoxRecord* MessageBox() const; // the open one, or null

    // Doing; each goes to whatever is on top, like real input.
    void Click(int id);
    void Enter();
    void Space();
    void Escape();
    void CaptionOk();
    void CloseBox();
    void Tab();
    void ShiftTab();
    void Select(int listId, int index);
    void Dismiss(); // the message box's OK

private:
    model::DialogWindow* Top() const;
    class Platform& m_platform;
};

class Platform : public model::FrontEnd {
public:
    static Platform& Get();

    // Back to a fresh state: empty registry without faults, no script, empty log.
    void Reset();
    void UseRegistry(fw::RegistryPort* registry); // null: the memory registry
    void UseResources(const model::ResourceSet& resources);

    // Appends steps; each runs when the platform waits for the user.
    Platform& Then(Step step);

    MemoryRegistry& Memory() { return m_memory; }
    fw::RegistryPort& Registry()
    {
        if (m_registry != nullptr) {
            return *m_registry;
        }
        return m_memory;
    }
    model::ModelWindowing& Windowing() { return m_windowing; }
    const std::vector<std::string>& Log() const { return m_log; }
    void Note(const std::string& event) { m_log.push_back(event); }
    void ClearLog() { m_log.clear(); }
    const std::deque<MessageBoxRecord>& MessageBoxes() const { return m_boxes; }
    // True when the dialog waited for a step that the script did not have.
    bool ScriptRanOut() const { return m_ranOut; }
    std::size_t StepsLeft() const { return m_steps.size(); }

    void ScreenSize(int& width, int& height) const override;
    void WaitForInput(model::DialogWindow& dialog) override;
    void ShowMessageBox(const model::MessageBoxRequest& request) override;

private:
    friend class User;
    Platform();
    bool RunNextStep();

    std::vector<std::string> m_log;
    MemoryRegistry m_memory;
    fw::RegistryPort* m_registry = nullptr;
    model::ModelWindowing m_windowing;
    std::deque<Step> m_steps;
    std::deque<MessageBoxRecord> m_boxes; // a deque: an open box keeps its place while another is added
    MessageBoxRecord* m_openBox = nullptr;
    bool m_ranOut = false;
};

// The result a modal run gets when the script ran out while it waited.
inline constexpr std::intptr_t kScriptRanOut = -100;

} // namespace headless
