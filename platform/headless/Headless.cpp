/*
 * Runs the window model without a screen by taking user input from a queue of steps. When a dialog
 * or message box waits, the platform removes the next step and runs it with a User, which acts on
 * the top dialog or the open box. A step may itself open a dialog or box, and that nested wait
 * takes the steps that follow. One Platform object holds the queue, the registry and the log, so
 * Reset is needed between independent runs.
 */
#include "Headless.h"

#include "framework/Port.h"

namespace headless {
namespace {
// A 640 x 480 screen in the dialog units of an 8-point font.
constexpr int kScreenWidth = 640 * 4 / 8;
// A horizontal unit is a quarter of the 8-pixel base width and a vertical one an eighth of the
// 16-pixel base height, which makes the screen 320 by 240 units.
constexpr int kScreenHeight = 480 * 8 / 16;
} // namespace

Platform& Platform::Get()
{
    static Platform platform;
    return platform;
}

// The callbacks capture this, which holds because the only instance is the static one in Get.
Platform::Platform()
    : m_memory([this](const std::string& e) { Note(e); }), m_windowing(*this, model::BuiltInResources())
{
    m_windowing.SetLog([this](const std::string& e) { Note(e); });
}

void Platform::Reset()
{
    m_log.clear();
    m_memory.Clear();
    m_memory.failRoot = false;
    m_memory.failPrinters = false;
    m_memory.refusedDeletions.clear();
    m_memory.failEnumAt.reset();
    m_memory.failFlush = false;
    m_memory.beforeEnumStep = nullptr;
    m_memory.beforeDeletion = nullptr;
    m_registry = nullptr;
    m_windowing.SetResources(model::BuiltInResources());
    m_steps.clear();
    m_boxes.clear();
    m_openBox = nullptr;
    m_ranOut = false;
}

void Platform::UseRegistry(fw::RegistryPort* registry)
{
    m_registry = registry;
}

void Platform::UseResources(const model::ResourceSet& resources)
{
    m_windowing.SetResources(resources);
}

Platform& Platform::Then(Step step)
{
    m_steps.push_back(std::move(step));
    return *this;
}

void Platform::ScreenSize(int& width, int& height) const
{
    width = kScreenWidth;
    height = kScreenHeight;
}

bool Platform::RunNextStep()
{
    if (m_steps.empty()) {
        m_ranOut = true;
        return false;
    }
    // The step leaves the queue before it runs, so a wait nested inside it gets the next step
    // instead of the same one again, and the step may append others.
    Step step = std::move(m_steps.front());
    m_steps.pop_front();
    User user(*this);
    step(user);
    return true;
}

void Platform::WaitForInput(model::DialogWindow& dialog)
{
    if (!RunNextStep()) {
        Note("script ran out");
        // Ending the dialog with a result of its own keeps the modal run from waiting forever and
        // lets the caller tell this from a normal close.
        m_windowing.EndModal(model::ModelWindowing::Handle(&dialog), kScriptRanOut);
    }
}

void Platform::ShowMessageBox(const model::MessageBoxRequest& request)
{
    MessageBoxRecord record;
    record.text = request.text;
    record.caption = request.caption;
    record.style = request.style;
    // Visibility and enabling are noted as the box opens; without an owner both stay false.
    record.ownerVisible = request.owner != nullptr && request.owner->visible;
    record.ownerEnabled = request.owner != nullptr && request.owner->enabled;
    m_boxes.push_back(record);
    const std::size_t index = m_boxes.size() - 1;
    // Boxes can nest: a step run below may open another, which becomes the open one until it ends
    // and then hands back to this one.
    MessageBoxRecord* outer = m_openBox;
    m_openBox = &m_boxes[index];
    // One step may leave the box open, so steps run until one dismisses it. If the script runs out
    // first, the record stays with dismissed false.
    while (!m_boxes[index].dismissed) {
        m_openBox = &m_boxes[index];
        if (!RunNextStep()) {
            Note("script ran out");
            break;
        }
    }
    m_openBox = outer;
}

model::DialogWindow* User::Top() const
{
    const auto& dialogs = m_platform.m_windowing.Dialogs();
    return dialogs.empty() ? nullptr : dialogs.back();
}

bool User::DialogShown() const
{
    return Top() != nullptr && Top()->visible;
}

const model::DialogWindow& User::Dialog() const
{
    // Needs an open dialog, since Top is null without one; DialogShown tells beforehand.
    return *Top();
}

std::vector<String16> User::Items(int listId) const
{
    const model::Control* list = Top() != nullptr ? Top()->Find(listId) : nullptr;
    return list != nullptr ? list->items.ToVector() : std::vector<String16>{};
}

bool User::Enabled(int id) const
{
    const model::Control* control = Top() != nullptr ? Top()->Find(id) : nullptr;
    return control != nullptr && control->enabled;
}

int User::FocusedId() const
{
    const model::Control* focused = Top() != nullptr ? Top()->Focused() : nullptr;
    return focused != nullptr ? focused->source.id : 0;
}

const MessageBoxRecord* User::MessageBox() const
{
    return m_platform.m_openBox;
}

void User::Click(int id)
{
    // An open box is not checked here: whether the click counts is left to the dialog's own input
    // test.
    if (Top() != nullptr) {
        Top()->Click(id);
    }
}

void User::Enter()
{
    // The box takes the key, so the dialog under it does not see it.
    if (m_platform.m_openBox != nullptr) {
        Dismiss();
    } else if (Top() != nullptr) {
        Top()->PressEnter();
    }
}

void User::Space()
{
    if (m_platform.m_openBox != nullptr) {
        Dismiss();
    } else if (Top() != nullptr) {
        Top()->PressSpace();
    }
}

void User::Escape()
{
    if (m_platform.m_openBox != nullptr) {
        Dismiss();
    } else if (Top() != nullptr) {
        Top()->PressEscape();
    }
}

void User::CaptionOk()
{
    if (Top() != nullptr) {
        Top()->CaptionOk();
    }
}

void User::CloseBox()
{
    if (Top() != nullptr) {
        Top()->CloseBox();
    }
}

void User::Tab()
{
    if (m_platform.m_openBox == nullptr && Top() != nullptr) {
        Top()->MoveFocus(true);
    }
}

void User::ShiftTab()
{
    if (m_platform.m_openBox == nullptr && Top() != nullptr) {
        Top()->MoveFocus(false);
    }
}

void User::Select(int listId, int index)
{
    if (Top() != nullptr) {
        Top()->SelectItem(listId, index);
    }
}

void User::Dismiss()
{
    if (m_platform.m_openBox != nullptr) {
        // Only sets the flag. The box remains the open one until the current step returns to the
        // loop in ShowMessageBox.
        m_platform.m_openBox->dismissed = true;
    }
}

} // namespace headless

namespace fw::port {

WindowingPort& Windowing()
{
    return headless::Platform::Get().Windowing();
}

RegistryPort& Registry()
{
    // Looked up on each call, so a registry set with UseRegistry serves the next call.
    return headless::Platform::Get().Registry();
}

} // namespace fw::port
