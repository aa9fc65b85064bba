// The walk over the attributes of one fixed-up file record, with every field bounded by the
// attribute and the record's bytes in use.
#pragma once

#include "ntfs/engine/ntfs_layout.h"

#include <cstddef>
#include <cstdint>

namespace tw::ntfs {

struct AttributeView {
    std::uint32_t type = 0;
    std::size_t offset = 0;        // from the record's start
    std::uint32_t length = 0;
    bool nonResident = false;
    const std::uint8_t* name = nullptr;  // UTF-16LE, nameChars units, inside the attribute
    std::size_t nameChars = 0;
    std::uint8_t declaredNameChars = 0;
    // Resident: the value as declared and the part of it that lies inside the attribute.
    std::uint32_t valueLength = 0;
    std::size_t valueOffset = 0;   // from the record's start
    const std::uint8_t* value = nullptr;
    std::size_t valueAvail = 0;
    // Non-resident: the mapping pairs (up to the attribute's end) and the data size.
    const std::uint8_t* pairs = nullptr;
    std::size_t pairsLen = 0;
    std::int64_t dataSize = 0;     // valid only in the piece whose lowest VCN is 0
    std::int64_t lowestVcn = 0;
};

// Calls fn(const AttributeView&) for each attribute; the walk stops at the end marker, at an
// attribute type outside 0x10-0x100, at a length below 24, or at an attribute reaching the record's
// bytes in use (which are themselves bounded by the record size). Each step advances by at least
// 24 bytes, so the walk ends.
template <typename Fn>
void WalkAttributes(const std::uint8_t* rec, std::size_t size, Fn&& fn) {
    using namespace layout;
    std::size_t inUse = le32(rec, size, record::kBytesInUse);
    if (inUse > size) inUse = size;
    std::size_t p = le16(rec, size, record::kFirstAttribute);
    for (;;) {
        if (p + 4 >= inUse) break;
        const std::uint32_t type = le32(rec, size, p + attr::kType);
        if (type == attr::kEnd || type < 0x10 || type > 0x100) break;
        const auto length = static_cast<std::int32_t>(le32(rec, size, p + attr::kLength));
        if (length < 24 || p + std::size_t(length) >= inUse) break;
        const std::uint8_t* a = rec + p;
        const std::size_t alen = std::size_t(length);
        AttributeView v;
        v.type = type;
        v.offset = p;
        v.length = static_cast<std::uint32_t>(length);
        v.nonResident = a[attr::kNonResident] != 0;
        v.declaredNameChars = a[attr::kNameLength];
        const std::size_t nameOff = le16(a, alen, attr::kNameOffset);
        if (v.declaredNameChars != 0 && nameOff < alen) {
            v.name = a + nameOff;
            v.nameChars = (alen - nameOff) / 2;
            if (v.nameChars > v.declaredNameChars) v.nameChars = v.declaredNameChars;
        }
        if (!v.nonResident) {
            v.valueLength = le32(a, alen, attr::kValueLength);
            const std::size_t voff = le16(a, alen, attr::kValueOffset);
            v.valueOffset = p + voff;
            if (voff < alen) {
                v.value = a + voff;
                v.valueAvail = alen - voff;
                if (v.valueAvail > v.valueLength) v.valueAvail = v.valueLength;
            }
        } else {
            const std::size_t mpo = le16(a, alen, attr::kMappingPairsOffset);
            if (mpo < alen) {
                v.pairs = a + mpo;
                v.pairsLen = alen - mpo;
            }
            v.dataSize = static_cast<std::int64_t>(le64(a, alen, attr::kDataSize));
            v.lowestVcn = static_cast<std::int64_t>(le64(a, alen, attr::kLowestVcn));
        }
        fn(static_cast<const AttributeView&>(v));
        p += std::size_t(length) & 0xFFFF;
        if ((std::size_t(length) & 0xFFFF) == 0) break;  // a 64 KiB multiple cannot lie in a record
    }
}

// Walks the entries of an $ATTRIBUTE_LIST value and calls fn(type, recordNumber) for each entry
// whose fixed part lies inside the value. Ends at a type of 0, a length of 0 or the value's end.
template <typename Fn>
void WalkAttributeList(const std::uint8_t* value, std::size_t size, Fn&& fn) {
    using namespace layout;
    std::size_t off = 0;
    while (off < size && size - off >= attrlist::kMinEntry) {
        const std::uint32_t type = le32(value, size, off + attrlist::kType);
        if (type == 0) break;
        fn(type, le64(value, size, off + attrlist::kReference) & kRecordNumberMask);
        const std::size_t len = le16(value, size, off + attrlist::kLength);
        if (len == 0) break;
        off += len;
    }
}

}  // namespace tw::ntfs
