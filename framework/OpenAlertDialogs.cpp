/*
 * Holds a reference to an alert dialog from just before it is shown until its dismissal is
 * reported. showWithOK() stores and shows the dialog, and dismiss() matches the id in the
 * notification's user info against the stored ones and releases the match.
 */
#include "framework/OpenAlertDialogs.h"

#include <algorithm>
#include <new>

#include "foundation/QfMapKit.h"
#include "foundation/QfNotificationCenter.h"
#include "platform/QfAlertDialog.h"

const char* OpenAlertDialogs::dismissalNotification() {
    return QfAlertDialog::kQfAlertDialogDidDismissNotification;
}

OpenAlertDialogs::OpenAlertDialogs() = default;

// Out of line: the pointers release a type the header only names.
OpenAlertDialogs::~OpenAlertDialogs() = default;

bool OpenAlertDialogs::showWithOK(const std::string& title, const std::string& message,
                                  const std::string& okText) {
    auto dialog = engine::RefPtr<QfAlertDialog>::adopt(new (std::nothrow)
                                                           QfAlertDialog(title, message, okText, "", ""));
    if (!dialog) return false;
    // Stored before show(), so a dismissal that arrives early already finds the dialog.
    _dialogs.push_back(dialog);
    dialog->show();
    return true;
}

bool OpenAlertDialogs::dismiss(QfNotification* notification) {
    if (!notification || !notification->userInfo) return false;
    // Tested before the read, so a missing id is not compared as if it were a number.
    if (!QfMapKit::getScalar(notification->userInfo, QfAlertDialog::kAlertIDKey)) return false;
    const int alertID = QfMapKit::getInt(notification->userInfo, QfAlertDialog::kAlertIDKey);
    auto it = std::find_if(
        _dialogs.begin(), _dialogs.end(),
        [alertID](const engine::RefPtr<QfAlertDialog>& dialog) { return dialog->getAlertID() == alertID; });
    if (it == _dialogs.end()) return false;
    _dialogs.erase(it);
    return true;
}
