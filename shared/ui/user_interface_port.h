// The one seam through which commands talk to the user. Declared without any toolkit type so that
// a command runs unchanged in the Qt program (QtUiPort), in a test (ScriptedUiPort) and in the
// command-line tools (ConsoleUiPort).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tw::ui {

enum class MessageIcon { Error, Information, Warning, Question };
enum class MessageButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class MessageResult { Ok, Cancel, Yes, No };

struct FileChoice {
    std::string title;
    std::string folder;       // starting folder, empty for the current one
    std::string fileName;     // proposed name
    std::string filter;       // "Text files|*.txt|All files|*.*"
    std::string defaultExt;   // without the dot, added when the user types none
    bool overwritePrompt = true;  // save only: ask before replacing an existing file
};

// Data handed to a named dialog. Each dialog defines its own subclass; the dialog reads and
// writes it and returns true for OK.
struct DialogData {
    virtual ~DialogData() = default;
};

class UiPort {
public:
    virtual ~UiPort() = default;

    // A modal message box. Texts are shown as given: "\r\r" (or "\n\n") separates a subject line
    // from its explanation.
    virtual MessageResult message(const std::string& caption, const std::string& text, MessageIcon icon,
                                  MessageButtons buttons = MessageButtons::Ok) = 0;
    // A one-line text input ("input box"). Nothing on Cancel.
    virtual std::optional<std::string> inputText(const std::string& caption, const std::string& prompt,
                                                 const std::string& initial) = 0;
    // File and folder choice. Nothing on Cancel.
    virtual std::optional<std::string> chooseSaveFile(const FileChoice& choice) = 0;
    virtual std::optional<std::string> chooseOpenFile(const FileChoice& choice) = 0;
    virtual std::optional<std::string> chooseFolder(const std::string& title, const std::string& folder) = 0;
    // Runs the dialog registered under `name` with `data`; true when the user pressed OK.
    virtual bool runDialog(const std::string& name, DialogData& data) = 0;
    // A user tip with its "Don't show this tip again" box; returns the box's state.
    virtual bool showTip(const std::string& text) = 0;
    // An offer after a command's result, never a question the command waits on: `choices` as
    // buttons beside Close. The index of the one chosen, or nothing on Close. A port that cannot
    // show it (the command line) offers nothing.
    virtual std::optional<int> offer(const std::string& caption, const std::string& text,
                                     const std::vector<std::string>& choices) {
        (void)caption, (void)text, (void)choices;
        return std::nullopt;
    }

    // Progress window with a Cancel button (one at a time). `beginProgress` clears the cancel flag.
    virtual void beginProgress(const std::string& caption, const std::string& text) = 0;
    virtual void setProgressText(const std::string& text) = 0;
    // 0..100; windows without a bar ignore it.
    virtual void setProgressPosition(int percent) = 0;
    // A labelled value under the text ("Files:" "12"), added on first use, updated after.
    virtual void setProgressValue(const std::string& label, const std::string& value) = 0;
    // A labelled bar with its percentage ("Pass progress:" 40 shows a bar and "40%"), added below
    // the values on first use. Windows without such bars show the percentage as their one bar.
    virtual void setProgressBar(const std::string& label, int percent) {
        (void)label;
        setProgressPosition(percent);
    }
    // Hides the status panel of a progress window laid out as values and bars only.
    virtual void setProgressPanelVisible(bool visible) { (void)visible; }
    virtual bool cancelled() const = 0;
    virtual void endProgress() = 0;

    // Lets pending window events run (repaint, the Cancel button).
    virtual void processEvents() = 0;
    virtual void setMainWindowEnabled(bool enabled) = 0;
    // The short pause before a progress window closes.
    virtual void pause(int milliseconds) = 0;

    // The writing commands' questions, each asked by its own method so that a port can answer it
    // without reading the text. A window asks in a message box (OK or Cancel); the command line
    // declines both, as OK would do other than what its options asked for.
    // A purge was asked for with a file wipe, but the drive is mounted and the purge's raw writes
    // cannot be locked: wipe without purging? `text` says so.
    virtual bool wipeWithoutPurge(const std::string& text) { return confirm(text); }
    // The drive is not mounted, so its free space cannot be filled through the file system: wipe
    // every unused cluster raw instead? `text` says so.
    virtual bool wipeUnusedInstead(const std::string& text) { return confirm(text); }

    // Convenience forms of message().
    void error(const std::string& text, const std::string& caption = "Error") {
        message(caption, text, MessageIcon::Error);
    }
    void information(const std::string& text, const std::string& caption = "Information") {
        message(caption, text, MessageIcon::Information);
    }
    void warning(const std::string& text, const std::string& caption = "Warning") {
        message(caption, text, MessageIcon::Warning);
    }
    bool confirm(const std::string& text, const std::string& caption = "Confirm") {
        return message(caption, text, MessageIcon::Question, MessageButtons::OkCancel) == MessageResult::Ok;
    }
};

// Raised by ScriptedUiPort when a command asks something the script did not expect.
class UnexpectedQuestion : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// Answers from a queue and records everything shown, for tests. A message with only OK is not a
// question: it is recorded and answered OK. Every other request takes the next scripted answer,
// which must be of the same kind (and, when given, its expected text must occur in the request);
// otherwise it throws UnexpectedQuestion.
class ScriptedUiPort : public UiPort {
public:
    enum class Kind { Message, Input, SaveFile, OpenFile, Folder, Dialog, Tip, Offer };

    struct Shown {
        Kind kind;
        std::string caption;
        std::string text;
        MessageIcon icon = MessageIcon::Information;
        MessageButtons buttons = MessageButtons::Ok;
    };

    // Queue answers. `expect` (when not empty) must occur in the question's text (or dialog name).
    ScriptedUiPort& answer(MessageResult result, std::string expect = {});
    ScriptedUiPort& answerInput(std::optional<std::string> text, std::string expect = {});
    ScriptedUiPort& answerSaveFile(std::optional<std::string> path, std::string expect = {});
    ScriptedUiPort& answerOpenFile(std::optional<std::string> path, std::string expect = {});
    ScriptedUiPort& answerFolder(std::optional<std::string> path, std::string expect = {});
    ScriptedUiPort& answerDialog(std::string name, std::function<bool(DialogData&)> fill);
    ScriptedUiPort& answerTip(bool dontShowAgain);
    // An offer takes a scripted answer only when one is next in the queue; otherwise it is closed
    // unseen, so that scripts written before a command made an offer still run.
    ScriptedUiPort& answerOffer(std::optional<int> choice, std::string expect = {});
    // Sets the cancel flag after `updates` progress updates (text, position or value).
    void cancelAfter(int updates) { cancelAfter_ = updates; }
    // Sets the cancel flag at the `calls`-th time events are let run (a Cancel click between units).
    void cancelAfterEvents(int calls) { cancelAfterEvents_ = calls; }

    const std::vector<Shown>& shown() const { return shown_; }
    // The texts of every message, input, choice and tip, in order.
    std::vector<std::string> texts() const;
    bool allAnswered() const { return answers_.empty(); }
    std::vector<std::string> progressLog() const { return progress_; }
    bool mainWindowEnabled() const { return mainEnabled_; }
    FileChoice lastFileChoice() const { return lastChoice_; }

    MessageResult message(const std::string& caption, const std::string& text, MessageIcon icon,
                          MessageButtons buttons) override;
    std::optional<std::string> inputText(const std::string& caption, const std::string& prompt,
                                         const std::string& initial) override;
    std::optional<std::string> chooseSaveFile(const FileChoice& choice) override;
    std::optional<std::string> chooseOpenFile(const FileChoice& choice) override;
    std::optional<std::string> chooseFolder(const std::string& title, const std::string& folder) override;
    bool runDialog(const std::string& name, DialogData& data) override;
    bool showTip(const std::string& text) override;
    std::optional<int> offer(const std::string& caption, const std::string& text,
                             const std::vector<std::string>& choices) override;
    void beginProgress(const std::string& caption, const std::string& text) override;
    void setProgressText(const std::string& text) override;
    void setProgressPosition(int percent) override;
    void setProgressValue(const std::string& label, const std::string& value) override;
    void setProgressBar(const std::string& label, int percent) override;
    void setProgressPanelVisible(bool visible) override;
    bool cancelled() const override { return cancelled_; }
    void endProgress() override;
    void processEvents() override {
        if (cancelAfterEvents_ > 0 && --cancelAfterEvents_ == 0) cancelled_ = true;
    }
    void setMainWindowEnabled(bool enabled) override { mainEnabled_ = enabled; }
    void pause(int) override {}

private:
    struct Answer {
        Answer(Kind k, std::string e) : kind(k), expect(std::move(e)) {}
        Kind kind;
        std::string expect;
        MessageResult result = MessageResult::Ok;
        std::optional<std::string> text;
        std::function<bool(DialogData&)> fill;
        bool flag = false;
        std::optional<int> choice;
    };
    ScriptedUiPort& queueText(Kind kind, std::optional<std::string> text, std::string expect);
    Answer take(Kind kind, const std::string& question);
    void countUpdate();

    std::deque<Answer> answers_;
    std::vector<Shown> shown_;
    std::vector<std::string> progress_;
    FileChoice lastChoice_;
    bool cancelled_ = false;
    bool mainEnabled_ = true;
    int cancelAfter_ = -1;
    int cancelAfterEvents_ = 0;
};

// For the command-line tools: messages go to stderr as "Caption: text"; questions take the
// configured answer without reading stdin; a file to save takes the preset path, other choices cancel.
class ConsoleUiPort : public UiPort {
public:
    // `assumeYes`: questions are answered Yes / OK; otherwise No / Cancel.
    explicit ConsoleUiPort(bool assumeYes = false, bool quiet = false);
    void setSavePath(std::optional<std::string> path) { savePath_ = std::move(path); }
    // A named dialog that the tool can answer without a window (for example from its options).
    void setDialogHandler(const std::string& name, std::function<bool(DialogData&)> handler);
    // Lets a signal handler stop long work; cancelled() reads it.
    static void requestCancel();

    MessageResult message(const std::string& caption, const std::string& text, MessageIcon icon,
                          MessageButtons buttons) override;
    std::optional<std::string> inputText(const std::string& caption, const std::string& prompt,
                                         const std::string& initial) override;
    std::optional<std::string> chooseSaveFile(const FileChoice& choice) override;
    std::optional<std::string> chooseOpenFile(const FileChoice& choice) override;
    std::optional<std::string> chooseFolder(const std::string& title, const std::string& folder) override;
    bool runDialog(const std::string& name, DialogData& data) override;
    bool showTip(const std::string& text) override;
    void beginProgress(const std::string& caption, const std::string& text) override;
    void setProgressText(const std::string&) override {}
    void setProgressPosition(int) override {}
    void setProgressValue(const std::string&, const std::string&) override {}
    bool cancelled() const override;
    void endProgress() override {}
    void processEvents() override {}
    void setMainWindowEnabled(bool) override {}
    void pause(int) override {}

private:
    bool assumeYes_;
    bool quiet_;
    std::optional<std::string> savePath_;
    std::vector<std::pair<std::string, std::function<bool(DialogData&)>>> dialogs_;
};

// Replaces "\r" line breaks (the message texts' own) with "\n" for display.
std::string DisplayText(const std::string& text);

}  // namespace tw::ui
