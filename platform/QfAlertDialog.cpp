/*
 * Shows a native alert through Java and reports which button closed it. Each dialog takes a number
 * from a shared counter when it is constructed, and show sends that number along with the texts.
 * The dismissal returns on a Java thread with the same number and a button id, and is queued as a
 * notification, so a listener must compare the alert id to find its own dialog.
 */
#include "platform/QfAlertDialog.h"

#include "engine/jni_helper.h"
#include "platform/QfJavaBridge.h"

const char* const QfAlertDialog::kQfAlertDialogDidDismissNotification = "QfAlertDialogDidDismissNotification";
const char* const QfAlertDialog::kAlertIDKey = "alertID";
const char* const QfAlertDialog::kButtonIDKey = "buttonID";
const char* const QfAlertDialog::kDefaultTitle = "Warning";
const char* const QfAlertDialog::kDefaultMsg = "Launch the Nuke?";
const char* const QfAlertDialog::kDefaultOKText = "OK";

namespace {

// Touched on the rendering thread only.
int s_alertCounter = 0;

}  // namespace

// The texts go through the setters so that the defaults for empty title, message and OK text apply
// here as well.
QfAlertDialog::QfAlertDialog(const std::string& title, const std::string& msg, const std::string& okBtnText,
                             const std::string& cancelBtnText, const std::string& neutralBtnText)
    : _alertID(genAlertID()) {
    setTitle(title);
    setMsg(msg);
    setOKBtnText(okBtnText);
    setCancelBtnText(cancelBtnText);
    setNeutralBtnText(neutralBtnText);
}

QfAlertDialog::~QfAlertDialog() = default;

int QfAlertDialog::genAlertID() {
    // Incrementing first makes the first id 1, so a dialog's id does not start at 0.
    return ++s_alertCounter;
}

void QfAlertDialog::setTitle(const std::string& title) {
    _title = title.empty() ? kDefaultTitle : title;
}

void QfAlertDialog::setMsg(const std::string& msg) {
    _msg = msg.empty() ? kDefaultMsg : msg;
}

void QfAlertDialog::setOKBtnText(const std::string& text) {
    _okBtnText = text.empty() ? kDefaultOKText : text;
}

// Unlike the OK text, an empty cancel or neutral text gets no default and reaches Java empty.
void QfAlertDialog::setCancelBtnText(const std::string& text) {
    _cancelBtnText = text;
}

void QfAlertDialog::setNeutralBtnText(const std::string& text) {
    _neutralBtnText = text;
}

// All five texts have the same type, so only their order tells Java which is which.
void QfAlertDialog::show() {
    engine::JniHelper::callStaticVoidMethod(
        QfJavaBridge::kClientClass, "showQfAlertDialog",
        "(ILjava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V",
        _alertID, _title, _msg, _okBtnText, _cancelBtnText, _neutralBtnText);
}

// Java thread: only queues the notification.
extern "C" JNIEXPORT void JNICALL
Java_com_quillfen_QfPortableGameClient_QfAlertDialog_QfAlertDialogHandler_didDimissWithButtonIndex(
    JNIEnv*, jclass, jint alertID, jint buttonID) {
    // Only the two numbers are used, never the dialog object, which may already be destroyed by
    // now.
    QfMap* info = QfJavaBridge::newUserInfo();
    QfJavaBridge::putInt(info, QfAlertDialog::kAlertIDKey, static_cast<int>(alertID));
    QfJavaBridge::putInt(info, QfAlertDialog::kButtonIDKey, static_cast<int>(buttonID));
    QfJavaBridge::postToRenderingThread(QfAlertDialog::kQfAlertDialogDidDismissNotification, info);
}
