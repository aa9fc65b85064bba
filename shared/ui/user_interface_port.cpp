/*
 * Implements two UiPort back ends and the shared DisplayText helper. ScriptedUiPort is filled by
 * the answer* builders into a first-in, first-out queue. Each request first records what would be
 * shown in shown_, then take() pops the next answer and checks its kind and expected text,
 * throwing UnexpectedQuestion on any mismatch. Its progress calls only append to a log and may
 * trip the cancel flag. ConsoleUiPort answers from the flags and presets set before use
 * (assumeYes, quiet, a save path, dialog handlers), writes what it shows to stderr, and keeps its
 * cancel state in one atomic that every instance shares.
 */
#include "shared/ui/user_interface_port.h"

#include <atomic>
#include <cstdio>

namespace tw::ui {
namespace {

// Gives each kind a readable name for UnexpectedQuestion texts; "?" covers a value outside the
// enum.
const char* KindName(ScriptedUiPort::Kind k) {
    switch (k) {
    case ScriptedUiPort::Kind::Message: return "message";
    case ScriptedUiPort::Kind::Input: return "input box";
    case ScriptedUiPort::Kind::SaveFile: return "save file choice";
    case ScriptedUiPort::Kind::OpenFile: return "open file choice";
    case ScriptedUiPort::Kind::Folder: return "folder choice";
    case ScriptedUiPort::Kind::Dialog: return "dialog";
    case ScriptedUiPort::Kind::Tip: return "user tip";
    case ScriptedUiPort::Kind::Offer: return "offer";
    }
    return "?";
}

// The console cancel flag is a global rather than a member so that the static requestCancel can
// reach it; every ConsoleUiPort reads the same value.
std::atomic<bool> gConsoleCancel{false};

// Only an OK-only box is not a question. Every other button set waits on an answer, so the
// scripted port takes a queued answer and the console port prints the answer it chose.
bool IsQuestion(MessageButtons b) { return b != MessageButtons::Ok; }

// Maps the console's yes/no setting onto the given buttons. A negative answer to YesNoCancel is
// Cancel, not No, so declining aborts rather than taking the No branch; OK-only is always Ok.
MessageResult DefaultAnswer(MessageButtons b, bool yes) {
    switch (b) {
    case MessageButtons::Ok: return MessageResult::Ok;
    case MessageButtons::OkCancel: return yes ? MessageResult::Ok : MessageResult::Cancel;
    case MessageButtons::YesNo: return yes ? MessageResult::Yes : MessageResult::No;
    case MessageButtons::YesNoCancel: return yes ? MessageResult::Yes : MessageResult::Cancel;
    }
    // Reached only for a value outside the enum.
    return MessageResult::Cancel;
}

}  // namespace

// Example: "a\r\nb\r\rc" becomes "a\nb\n\nc". A lone "\n" is copied as is, so texts using either
// convention display alike.
std::string DisplayText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;  // "\r\n" is one break
        } else {
            out += text[i];
        }
    }
    return out;
}

// --- ScriptedUiPort ---

ScriptedUiPort& ScriptedUiPort::queueText(Kind kind, std::optional<std::string> text, std::string expect) {
    // For these kinds the answer carries only the text; its result, flag and choice keep their
    // defaults and are not read.
    Answer a{kind, std::move(expect)};
    a.text = std::move(text);
    answers_.push_back(std::move(a));
    return *this;
}

ScriptedUiPort& ScriptedUiPort::answer(MessageResult result, std::string expect) {
    Answer a{Kind::Message, std::move(expect)};
    a.result = result;
    answers_.push_back(std::move(a));
    return *this;
}
ScriptedUiPort& ScriptedUiPort::answerInput(std::optional<std::string> text, std::string expect) {
    return queueText(Kind::Input, std::move(text), std::move(expect));
}
ScriptedUiPort& ScriptedUiPort::answerSaveFile(std::optional<std::string> path, std::string expect) {
    return queueText(Kind::SaveFile, std::move(path), std::move(expect));
}
ScriptedUiPort& ScriptedUiPort::answerOpenFile(std::optional<std::string> path, std::string expect) {
    return queueText(Kind::OpenFile, std::move(path), std::move(expect));
}
ScriptedUiPort& ScriptedUiPort::answerFolder(std::optional<std::string> path, std::string expect) {
    return queueText(Kind::Folder, std::move(path), std::move(expect));
}
ScriptedUiPort& ScriptedUiPort::answerDialog(std::string name, std::function<bool(DialogData&)> fill) {
    Answer a{Kind::Dialog, std::move(name)};
    a.fill = std::move(fill);
    answers_.push_back(std::move(a));
    return *this;
}
ScriptedUiPort& ScriptedUiPort::answerOffer(std::optional<int> choice, std::string expect) {
    Answer a{Kind::Offer, std::move(expect)};
    a.choice = choice;
    answers_.push_back(std::move(a));
    return *this;
}

std::optional<int> ScriptedUiPort::offer(const std::string& caption, const std::string& text,
                                         const std::vector<std::string>& choices) {
    // When the next answer is missing or of another kind, the queue is left untouched and nothing
    // is recorded, so the offer is closed unseen instead of throwing.
    if (answers_.empty() || answers_.front().kind != Kind::Offer) return std::nullopt;
    shown_.push_back({Kind::Offer, caption, text});
    const std::optional<int> choice = take(Kind::Offer, text).choice;
    // An out-of-range index is a script error, for example 2 for choices {"A","B"}. A nullopt
    // choice passes through as Close.
    if (choice && (*choice < 0 || static_cast<std::size_t>(*choice) >= choices.size()))
        throw UnexpectedQuestion("scripted choice " + std::to_string(*choice) + " of an offer of " +
                                 std::to_string(choices.size()) + ": \"" + text + "\"");
    return choice;
}

ScriptedUiPort& ScriptedUiPort::answerTip(bool dontShowAgain) {
    // Tips carry no expected text, so any tip text matches.
    Answer a{Kind::Tip, {}};
    a.flag = dontShowAgain;
    answers_.push_back(std::move(a));
    return *this;
}

ScriptedUiPort::Answer ScriptedUiPort::take(Kind kind, const std::string& question) {
    if (answers_.empty())
        throw UnexpectedQuestion(std::string("unexpected ") + KindName(kind) + ": \"" + question + "\"");
    // The answer is removed before its kind and text are checked, so a mismatch consumes it as
    // well as throwing.
    Answer a = std::move(answers_.front());
    answers_.pop_front();
    if (a.kind != kind)
        throw UnexpectedQuestion(std::string("scripted a ") + KindName(a.kind) + " but got a " + KindName(kind) +
                                 ": \"" + question + "\"");
    // An empty expect matches any question; otherwise a plain, case-sensitive substring search
    // decides.
    if (!a.expect.empty() && question.find(a.expect) == std::string::npos)
        throw UnexpectedQuestion("expected \"" + a.expect + "\" in " + KindName(kind) + ": \"" + question + "\"");
    return a;
}

std::vector<std::string> ScriptedUiPort::texts() const {
    std::vector<std::string> t;
    // Each recorded request contributes its text field: the prompt for inputs, the proposed file
    // name for file choices, the name for dialogs, and the text for messages, tips and offers.
    for (const auto& s : shown_) t.push_back(s.text);
    return t;
}

MessageResult ScriptedUiPort::message(const std::string& caption, const std::string& text, MessageIcon icon,
                                      MessageButtons buttons) {
    // The message is recorded before the code decides whether it is a question, so OK-only
    // messages also appear in shown().
    shown_.push_back({Kind::Message, caption, text, icon, buttons});
    if (!IsQuestion(buttons)) return MessageResult::Ok;
    const MessageResult r = take(Kind::Message, text).result;
    // The scripted result must be one of the box's buttons: OkCancel accepts Ok or Cancel, YesNo
    // accepts Yes or No, and YesNoCancel accepts anything but Ok.
    const bool fits = buttons == MessageButtons::OkCancel ? (r == MessageResult::Ok || r == MessageResult::Cancel)
                    : buttons == MessageButtons::YesNo    ? (r == MessageResult::Yes || r == MessageResult::No)
                                                          : r != MessageResult::Ok;
    if (!fits) throw UnexpectedQuestion("scripted answer has no button in: \"" + text + "\"");
    return r;
}

std::optional<std::string> ScriptedUiPort::inputText(const std::string& caption, const std::string& prompt,
                                                     const std::string&) {
    shown_.push_back({Kind::Input, caption, prompt});
    return take(Kind::Input, prompt).text;
}

std::optional<std::string> ScriptedUiPort::chooseSaveFile(const FileChoice& choice) {
    // shown_ records the proposed file name, but the answer's expected text is matched against the
    // title.
    shown_.push_back({Kind::SaveFile, choice.title, choice.fileName});
    // Stored so that a test can inspect the filter, folder and defaults through lastFileChoice().
    lastChoice_ = choice;
    return take(Kind::SaveFile, choice.title).text;
}

std::optional<std::string> ScriptedUiPort::chooseOpenFile(const FileChoice& choice) {
    shown_.push_back({Kind::OpenFile, choice.title, choice.fileName});
    lastChoice_ = choice;
    return take(Kind::OpenFile, choice.title).text;
}

std::optional<std::string> ScriptedUiPort::chooseFolder(const std::string& title, const std::string& folder) {
    shown_.push_back({Kind::Folder, title, folder});
    return take(Kind::Folder, title).text;
}

bool ScriptedUiPort::runDialog(const std::string& name, DialogData& data) {
    shown_.push_back({Kind::Dialog, name, name});
    Answer a = take(Kind::Dialog, name);
    // take() only checked that the scripted name occurs inside `name`; a dialog needs the exact
    // name, so "Options" does not answer "Advanced Options".
    if (a.expect != name) throw UnexpectedQuestion("scripted dialog \"" + a.expect + "\" but got \"" + name + "\"");
    // Without a fill callback the dialog counts as cancelled and data is left as it was.
    return a.fill ? a.fill(data) : false;
}

bool ScriptedUiPort::showTip(const std::string& text) {
    shown_.push_back({Kind::Tip, "User Tip", text});
    // The scripted flag stands for the ticked state of the "Don't show this tip again" box.
    return take(Kind::Tip, text).flag;
}

void ScriptedUiPort::beginProgress(const std::string& caption, const std::string& text) {
    // Each progress window starts uncancelled, but the update countdown is not reset here.
    cancelled_ = false;
    progress_.push_back("begin " + caption + ": " + text);
}
void ScriptedUiPort::setProgressText(const std::string& text) {
    progress_.push_back("text " + text);
    countUpdate();
}
void ScriptedUiPort::setProgressPosition(int percent) {
    progress_.push_back("position " + std::to_string(percent));
    countUpdate();
}
void ScriptedUiPort::setProgressValue(const std::string& label, const std::string& value) {
    progress_.push_back("value " + label + " " + value);
    countUpdate();
}
void ScriptedUiPort::setProgressBar(const std::string& label, int percent) {
    progress_.push_back("bar " + label + " " + std::to_string(percent));
    countUpdate();
}
// Panel visibility and endProgress are logged but not counted as updates.
void ScriptedUiPort::setProgressPanelVisible(bool visible) {
    progress_.push_back(visible ? "panel shown" : "panel hidden");
}
void ScriptedUiPort::endProgress() { progress_.push_back("end"); }

void ScriptedUiPort::countUpdate() {
    // A negative value disables the countdown. With cancelAfter(2), the first update leaves 1 and
    // the second reaches 0 and sets the flag. Once the counter is 0, every further update sets the
    // flag again, even after beginProgress cleared it, so cancelAfter(0) cancels at the first
    // update.
    if (cancelAfter_ < 0) return;
    if (cancelAfter_ == 0 || --cancelAfter_ == 0) cancelled_ = true;
}

// --- ConsoleUiPort ---

ConsoleUiPort::ConsoleUiPort(bool assumeYes, bool quiet) : assumeYes_(assumeYes), quiet_(quiet) {}

// Does nothing but store to the shared atomic.
void ConsoleUiPort::requestCancel() { gConsoleCancel = true; }
bool ConsoleUiPort::cancelled() const { return gConsoleCancel; }

// Handlers are appended; if a name is registered twice, runDialog uses the one registered first.
void ConsoleUiPort::setDialogHandler(const std::string& name, std::function<bool(DialogData&)> handler) {
    dialogs_.emplace_back(name, std::move(handler));
}

MessageResult ConsoleUiPort::message(const std::string& caption, const std::string& text, MessageIcon icon,
                                     MessageButtons buttons) {
    // The answer is fixed before anything is printed; stdin is never read.
    const MessageResult r = DefaultAnswer(buttons, assumeYes_);
    // Errors and warnings are always printed; a quiet tool drops information only.
    if (!quiet_ || icon == MessageIcon::Error || icon == MessageIcon::Warning || IsQuestion(buttons)) {
        std::string line = caption + ": " + DisplayText(text);
        if (IsQuestion(buttons)) {
            // Indexed by MessageResult's value, so this order has to follow the enum: Ok, Cancel,
            // Yes, No.
            const char* names[] = {"OK", "Cancel", "Yes", "No"};
            line += std::string(" [answered ") + names[static_cast<int>(r)] + "]";
        }
        std::fprintf(stderr, "%s\n", line.c_str());
    }
    return r;
}

std::optional<std::string> ConsoleUiPort::inputText(const std::string&, const std::string&, const std::string& initial) {
    // With assumeYes the initial text is accepted as if confirmed; otherwise the input counts as
    // cancelled.
    return assumeYes_ ? std::optional<std::string>(initial) : std::nullopt;
}

// Returns the preset path, or nothing (Cancel) when none was set.
std::optional<std::string> ConsoleUiPort::chooseSaveFile(const FileChoice&) { return savePath_; }
std::optional<std::string> ConsoleUiPort::chooseOpenFile(const FileChoice&) { return std::nullopt; }
std::optional<std::string> ConsoleUiPort::chooseFolder(const std::string&, const std::string&) { return std::nullopt; }

bool ConsoleUiPort::runDialog(const std::string& name, DialogData& data) {
    // The first handler registered under the name wins.
    for (auto& [n, handler] : dialogs_)
        if (n == name) return handler(data);
    // Printed even in quiet mode; the dialog counts as cancelled.
    std::fprintf(stderr, "%s: not available on the command line\n", name.c_str());
    return false;
}

bool ConsoleUiPort::showTip(const std::string& text) {
    // The text is printed as given, not through DisplayText. Returning false leaves the tip
    // enabled, so it is printed on every run.
    if (!quiet_) std::fprintf(stderr, "User Tip: %s\n", text.c_str());
    return false;
}

void ConsoleUiPort::beginProgress(const std::string& caption, const std::string& text) {
    // Only this opening line is printed; later progress updates do nothing on this port.
    if (!quiet_) std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
}

}  // namespace tw::ui
