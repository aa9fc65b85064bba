#include "platform/drive_handles.h"

namespace tw::platform {

DriveHandles::DriveHandles(Opener opener) : opener_(std::move(opener)) {}

DriveHandles::~DriveHandles() { closeAll(); }

int DriveHandles::slotOf(char letter) {
    if (letter >= 'a' && letter <= 'z') return letter - 'a';
    if (letter >= 'A' && letter <= 'Z') return letter - 'A';
    return -1;
}

VolumeSource* DriveHandles::source(char letter) {
    const int slot = slotOf(letter);
    if (slot < 0) return nullptr;
    if (!sources_[slot] && opener_) sources_[slot] = opener_(static_cast<char>('A' + slot));
    return sources_[slot].get();
}

bool DriveHandles::isOpen(char letter) const {
    const int slot = slotOf(letter);
    return slot >= 0 && sources_[slot] != nullptr;
}

bool DriveHandles::lock(char letter, std::string* why) {
    const int slot = slotOf(letter);
    VolumeSource* src = source(letter);
    if (!src) {
        if (why) *why = "The drive cannot be opened.";
        return false;
    }
    if (sessions_[slot]) return true;
    sessions_[slot] = src->beginWriteSession(why);
    return sessions_[slot] != nullptr;
}

bool DriveHandles::unlock(char letter) {
    const int slot = slotOf(letter);
    if (slot < 0 || !sessions_[slot]) return false;
    sessions_[slot]->end();
    sessions_[slot].reset();
    return true;
}

bool DriveHandles::isLocked(char letter) const {
    const int slot = slotOf(letter);
    return slot >= 0 && sessions_[slot] != nullptr;
}

bool DriveHandles::write(char letter, std::uint64_t offset, const void* buf, std::size_t len) {
    const int slot = slotOf(letter);
    return slot >= 0 && sessions_[slot] && sessions_[slot]->write(offset, buf, len);
}

bool DriveHandles::confine(char letter, std::shared_ptr<const WritePlan> plan) {
    const int slot = slotOf(letter);
    if (slot < 0 || !sessions_[slot]) return false;
    sessions_[slot]->confine(std::move(plan));
    return true;
}

WriteSession* DriveHandles::session(char letter) {
    const int slot = slotOf(letter);
    return slot >= 0 ? sessions_[slot].get() : nullptr;
}

bool DriveHandles::flush(char letter) {
    const int slot = slotOf(letter);
    return slot >= 0 && sessions_[slot] && sessions_[slot]->flush();
}

void DriveHandles::closeAll() {
    for (auto& s : sessions_) s.reset();  // each ends its lock: flush, release
    for (auto& s : sources_) s.reset();
}

}  // namespace tw::platform
