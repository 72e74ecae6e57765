#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "engine/ref_ptr.h"

class QfAlertDialog;
class QfNotification;

// Native alert dialogs shown and not dismissed yet. A dialog must outlive its time on screen, since its
// dismissal comes back with its id; the owner keeps it here until then and hands every dismissal
// notification to dismiss(). Whatever is still open goes with the owner. Rendering thread only.
class OpenAlertDialogs {
  public:
    // The notification to hand over, posted for every dialog of the process.
    static const char* dismissalNotification();

    OpenAlertDialogs();
    ~OpenAlertDialogs();
    OpenAlertDialogs(const OpenAlertDialogs&) = delete;
    OpenAlertDialogs& operator=(const OpenAlertDialogs&) = delete;

    // Shows a dialog with an OK button only and keeps it; false when none could be made.
    bool showWithOK(const std::string& title, const std::string& message, const std::string& okText);
    // Lets go of the dialog the notification names; false (changing nothing) when it names none of
    // these, which includes every other owner's dialogs and a notification without an id.
    bool dismiss(QfNotification* notification);
    size_t size() const { return _dialogs.size(); }

  private:
    std::vector<engine::RefPtr<QfAlertDialog>> _dialogs;
};
