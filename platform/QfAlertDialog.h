#pragma once

#include <string>

#include "engine/ref.h"

// A native alert dialog with a title, a message and up to three buttons. Each dialog carries an id from a
// process-wide counter; the dismissal notification carries the same id, so that an owner can tell its own
// dialog from others. The creator owns the dialog (one reference, not autoreleased) and keeps it until
// the dismissal with its id arrives; when the Java side cannot show it, none ever arrives.
class QfAlertDialog : public engine::Ref {
  public:
    // Posted on the rendering thread, without sender, when the user closes a dialog; user info
    // {kAlertIDKey: int, kButtonIDKey: int}, the button index as the Java side reports it (0 for OK).
    static const char* const kQfAlertDialogDidDismissNotification;  // "QfAlertDialogDidDismissNotification"
    static const char* const kAlertIDKey;                           // "alertID"
    static const char* const kButtonIDKey;                          // "buttonID"

    // Texts used in place of an empty title, message and OK text; empty cancel and neutral texts mean
    // "no such button" and stay empty.
    static const char* const kDefaultTitle;   // "Warning"
    static const char* const kDefaultMsg;     // "Launch the Nuke?"
    static const char* const kDefaultOKText;  // "OK"

    // Takes the next alert id, then applies the five setters. Rendering thread only.
    QfAlertDialog(const std::string& title, const std::string& msg, const std::string& okBtnText,
                  const std::string& cancelBtnText, const std::string& neutralBtnText);
    ~QfAlertDialog() override;

    void setTitle(const std::string& title);
    void setMsg(const std::string& msg);
    void setOKBtnText(const std::string& text);
    void setCancelBtnText(const std::string& text);
    void setNeutralBtnText(const std::string& text);
    const std::string& getTitle() const { return _title; }
    const std::string& getMsg() const { return _msg; }
    const std::string& getOKBtnText() const { return _okBtnText; }
    const std::string& getCancelBtnText() const { return _cancelBtnText; }
    const std::string& getNeutralBtnText() const { return _neutralBtnText; }

    int getAlertID() const { return _alertID; }
    void setAlertID(int alertID) { _alertID = alertID; }
    // Advances the process-wide counter (0 at start) and returns its new value: ids run 1, 2, 3, ...
    static int genAlertID();

    // Hands the id and the five texts to the Java side, which shows the dialog; nothing without it.
    void show();

  private:
    int _alertID;
    std::string _title;
    std::string _msg;
    std::string _okBtnText;
    std::string _cancelBtnText;
    std::string _neutralBtnText;
};
