#pragma once
// A dialog as a data structure: what the platforms without a window system
// of their own (headless, terminal) build from a dialog template, show, and
// let the user work.
#include "ResourceScript.h"
#include "SortedItems.h"
#include "framework/CDialog.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace model {

inline constexpr std::uint32_t kVisibleStyle = 0x10000000; // WS_VISIBLE
inline constexpr std::uint32_t kDisabledStyle = 0x08000000; // WS_DISABLED
inline constexpr std::uint32_t kTabStopStyle = 0x00010000; // WS_TABSTOP
inline constexpr int kListSelectionChanged = 1;           // LBN_SELCHANGE
inline constexpr std::intptr_t kListError = -1;           // LB_ERR

struct Window {
    virtual ~Window() = default;
    bool enabled = true;
    bool visible = false;
};

struct Control : Window {
    enum class Kind { Button, ListBox, Label, Other };

    explicit Control(const ControlTemplate& source);
    const ControlTemplate& source;
    Kind kind;
    String16 text;
    // List boxes: items in display order, the selection (-1: none) and the
    // first item in view.
    SortedItems items;
    int selected = -1;
    int topIndex = 0;

    bool IsTabStop() const { return (source.style & kTabStopStyle) != 0; }
    bool TakesFocus() const { return IsTabStop() && enabled && visible; }
    // Inserts in sorted position; returns the new item's index.
    int AddItem(String16 item);
    void ResetItems();
};

class DialogWindow : public Window {
public:
    DialogWindow(const DialogTemplate& source, CDialog& dialog, std::function<void(const std::string&)> log);

    const DialogTemplate& source;
    CDialog& dialog;
    std::vector<std::unique_ptr<Control>> controls; // template order
    fw::IconHandle bigIcon = nullptr;
    fw::IconHandle smallIcon = nullptr;
    bool centred = false;
    int x = 0, y = 0; // dialog units, on the screen
    bool ended = false;
    std::intptr_t result = 0;

    Control* Find(int id) const;
    Control* Focused() const { return m_focus; }
    int IndexOf(const Control* control) const;
    void Log(const std::string& event) const;

    // What the user does; each is ignored while the dialog takes no input.
    void Click(int id);              // a push button
    void PressEnter();               // the focused push button, else command 1
    void PressSpace();               // the focused push button
    void PressEscape();              // command 2
    void CaptionOk();                // command 1
    void CloseBox();                 // command 2
    void MoveFocus(bool forward);    // Tab, Shift-Tab
    void FocusFirstTabStop();
    void Focus(Control* control);
    void SelectItem(int id, int index);
    void MoveSelection(int delta);   // within the focused list box, clamped
    void ScrollList(int id, int lines, int rowsInView);

private:
    bool TakesInput() const { return enabled && visible && !ended; }
    void Command(int id, int notification);

    std::function<void(const std::string&)> m_log;
    Control* m_focus = nullptr;
};

} // namespace model
