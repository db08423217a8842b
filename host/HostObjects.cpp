/*
 * Implements the objects a host hands to a VST3 plug-in, plus the UTF-16/UTF-8 conversions used
 * for VST3 text. HostApplication, ComponentHandler and MemoryStream live on the heap with an
 * atomic reference count that starts at one for their creator, and each deletes itself when
 * release brings that count to zero. Every object here answers queryInterface through answerQuery,
 * so FUnknown and its one interface yield the same pointer. The parameter change classes are held
 * by value by their owner, and a ParameterChanges list is reused across blocks: clear drops its
 * queues and addParameterData resets each queue as it is handed out again.
 */
#include "HostObjects.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace corvelane::vst3host
{

using namespace Steinberg;

//==============================================================================
std::string toUtf8 (const char16* text, size_t capacity)
{
    std::string out;
    // Stops at a zero unit or after capacity units, so a field with no terminator is still read
    // only within its bounds.
    for (size_t i = 0; i < capacity && text[i] != 0; ++i)
    {
        uint32_t c = static_cast<uint16_t> (text[i]);
        // A high surrogate is joined with the unit after it only when that unit is a low
        // surrogate; otherwise it is encoded on its own as a three-byte sequence.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < capacity)
        {
            const uint32_t low = static_cast<uint16_t> (text[i + 1]);
            if (low >= 0xDC00 && low < 0xE000)
            {
                // Example: D800 DC00 gives 0x10000 + (0 << 10) + 0 = 0x10000, which the four-byte
                // branch writes as F0 90 80 80.
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }

        if (c < 0x80)
            out += static_cast<char> (c);
        else if (c < 0x800)
        {
            // Example: U+00E9 gives 0xC0 | (0xE9 >> 6) = 0xC3, then 0x80 | 0x29 = 0xA9.
            out += static_cast<char> (0xC0 | (c >> 6));
            out += static_cast<char> (0x80 | (c & 0x3F));
        }
        else if (c < 0x10000)
        {
            out += static_cast<char> (0xE0 | (c >> 12));
            out += static_cast<char> (0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char> (0x80 | (c & 0x3F));
        }
        else
        {
            out += static_cast<char> (0xF0 | (c >> 18));
            out += static_cast<char> (0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char> (0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char> (0x80 | (c & 0x3F));
        }
    }
    return out;
}

void fromUtf8 (const std::string& text, char16* destination, size_t capacity)
{
    // With no room even for the terminating zero, nothing is written.
    if (capacity == 0)
        return;

    size_t n = 0;
    auto put = [&] (uint32_t unit) {
        // One unit is always held back, so at most capacity - 1 code units are written and the
        // text stays zero-terminated; further units are dropped.
        if (n + 1 < capacity)
            destination[n++] = static_cast<char16> (unit);
    };

    for (size_t i = 0; i < text.size();)
    {
        const auto b = static_cast<unsigned char> (text[i]);
        uint32_t c = b;
        size_t extra = 0;
        // The lead byte gives the payload bits and the count of continuation bytes; any other
        // byte, ASCII included, is taken as its own value with no continuation.
        if (b >= 0xF0) { c = b & 0x07u; extra = 3; }
        else if (b >= 0xE0) { c = b & 0x0Fu; extra = 2; }
        else if (b >= 0xC0) { c = b & 0x1Fu; extra = 1; }
        ++i;
        // A sequence cut off by the end of the string is decoded from the bytes present. Example:
        // C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
        for (size_t k = 0; k < extra && i < text.size(); ++k, ++i)
            c = (c << 6) | (static_cast<unsigned char> (text[i]) & 0x3Fu);

        // Code points above the Basic Multilingual Plane become a surrogate pair: 0x10000 becomes
        // D800 DC00.
        if (c >= 0x10000)
        {
            c -= 0x10000;
            put (0xD800 + (c >> 10));
            put (0xDC00 + (c & 0x3FF));
        }
        else
            put (c);
    }
    // Zeroes the rest of the field, so no stale text follows the terminator.
    std::fill (destination + n, destination + capacity, char16 (0));
}

bool sameIid (const TUID a, const TUID b)
{
    return std::memcmp (a, b, sizeof (TUID)) == 0;
}

namespace
{
// The answer of queryInterface for an object that offers FUnknown and one interface.
template <class Interface>
tresult answerQuery (Interface* self, const TUID requested, const TUID offered, void** obj)
{
    if (obj == nullptr)
        return kInvalidArgument;
    // The reference is added before the pointer goes out, so the caller owns one reference and
    // must release it.
    if (sameIid (requested, FUnknown_iid) || sameIid (requested, offered))
    {
        self->addRef();
        *obj = self;
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}
} // namespace

//==============================================================================
HostApplication::HostApplication (std::string name) : appName (std::move (name)) {}

tresult PLUGIN_API HostApplication::getName (Vst::String128 name)
{
    if (name == nullptr)
        return kInvalidArgument;
    // Longer names are cut to 127 UTF-16 units by fromUtf8.
    fromUtf8 (appName, name, 128);
    return kResultOk;
}

tresult PLUGIN_API HostApplication::createInstance (TUID, TUID, void** obj)
{
    // The host creates no objects for the plug-in; the out pointer is cleared so the plug-in
    // cannot use garbage.
    if (obj != nullptr)
        *obj = nullptr;
    return kNotImplemented;
}

tresult PLUGIN_API HostApplication::queryInterface (const TUID requested, void** obj)
{
    return answerQuery<Vst::IHostApplication> (this, requested, Vst::IHostApplication_iid, obj);
}

uint32 PLUGIN_API HostApplication::addRef() { return static_cast<uint32> (++refCount); }

uint32 PLUGIN_API HostApplication::release()
{
    const int remaining = --refCount;
    // The creator's initial reference counts as one, so the object is deleted only after that
    // reference and every reference taken through addRef or queryInterface have been released.
    if (remaining == 0)
        delete this;
    return static_cast<uint32> (remaining);
}

//==============================================================================
tresult PLUGIN_API ComponentHandler::beginEdit (Vst::ParamID id)
{
    // Each edit call appends one event and always succeeds, so a test can compare the exact
    // sequence begin, perform, end.
    recorded.push_back ({ Kind::begin, id, 0.0 });
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::performEdit (Vst::ParamID id, Vst::ParamValue valueNormalized)
{
    recorded.push_back ({ Kind::perform, id, valueNormalized });
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::endEdit (Vst::ParamID id)
{
    recorded.push_back ({ Kind::end, id, 0.0 });
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::restartComponent (int32 flags)
{
    // Restart has no parameter, so the id is stored as 0 and the flags are carried in the value
    // field.
    recorded.push_back ({ Kind::restart, 0, static_cast<double> (flags) });
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::queryInterface (const TUID requested, void** obj)
{
    return answerQuery<Vst::IComponentHandler> (this, requested, Vst::IComponentHandler_iid, obj);
}

uint32 PLUGIN_API ComponentHandler::addRef() { return static_cast<uint32> (++refCount); }

uint32 PLUGIN_API ComponentHandler::release()
{
    const int remaining = --refCount;
    if (remaining == 0)
        delete this;
    return static_cast<uint32> (remaining);
}

//==============================================================================
MemoryStream::MemoryStream (std::vector<uint8_t> initialContent) : bytes (std::move (initialContent)) {}

tresult PLUGIN_API MemoryStream::read (void* buffer, int32 numBytes, int32* numBytesRead)
{
    if (numBytesRead != nullptr)
        *numBytesRead = 0;
    if (numBytes < 0 || (buffer == nullptr && numBytes > 0))
        return kInvalidArgument;

    // A position past the end, left by seek, leaves nothing available, so a read there returns
    // kResultOk with zero bytes.
    const size_t available = position < bytes.size() ? bytes.size() - position : 0;
    // A read near the end is short rather than failing: with 10 bytes at position 8, asking for 4
    // copies 2 and reports 2.
    const size_t n = std::min (available, static_cast<size_t> (numBytes));
    if (n > 0)
        std::memcpy (buffer, bytes.data() + position, n);
    position += n;
    if (numBytesRead != nullptr)
        *numBytesRead = static_cast<int32> (n);
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::write (void* buffer, int32 numBytes, int32* numBytesWritten)
{
    if (numBytesWritten != nullptr)
        *numBytesWritten = 0;
    if (numBytes < 0 || (buffer == nullptr && numBytes > 0))
        return kInvalidArgument;

    const size_t n = static_cast<size_t> (numBytes);
    // Growing fills any gap with zeros: at position 10 on a 4-byte stream, writing 2 bytes makes
    // the stream 12 bytes with bytes 4 to 9 zero.
    if (position + n > bytes.size())
        bytes.resize (position + n);
    if (n > 0)
        std::memcpy (bytes.data() + position, buffer, n);
    position += n;
    if (numBytesWritten != nullptr)
        *numBytesWritten = numBytes;
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::seek (int64 pos, int32 mode, int64* result)
{
    int64 base = 0;
    switch (mode)
    {
        case kIBSeekSet: base = 0; break;
        case kIBSeekCur: base = static_cast<int64> (position); break;
        case kIBSeekEnd: base = static_cast<int64> (bytes.size()); break;
        default: return kInvalidArgument;
    }

    const int64 target = base + pos;
    // A target before the start is refused and the position is left unchanged.
    if (target < 0)
        return kInvalidArgument;

    // Seeking past the end is allowed; a later write fills the gap with zeros.
    position = static_cast<size_t> (target);
    if (result != nullptr)
        *result = target;
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::tell (int64* pos)
{
    if (pos == nullptr)
        return kInvalidArgument;
    *pos = static_cast<int64> (position);
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::queryInterface (const TUID requested, void** obj)
{
    return answerQuery<IBStream> (this, requested, IBStream_iid, obj);
}

uint32 PLUGIN_API MemoryStream::addRef() { return static_cast<uint32> (++refCount); }

uint32 PLUGIN_API MemoryStream::release()
{
    const int remaining = --refCount;
    if (remaining == 0)
        delete this;
    return static_cast<uint32> (remaining);
}

//==============================================================================
tresult PLUGIN_API ParamValueQueue::getPoint (int32 index, int32& sampleOffset, Vst::ParamValue& value)
{
    // The index counts points in offset order, which is how addPoint stores them.
    if (index < 0 || index >= numPoints)
        return kInvalidArgument;
    sampleOffset = points[static_cast<size_t> (index)].offset;
    value = points[static_cast<size_t> (index)].value;
    return kResultOk;
}

tresult PLUGIN_API ParamValueQueue::addPoint (int32 sampleOffset, Vst::ParamValue value, int32& index)
{
    int32 i = 0;
    // Finds the first point whose offset is not below the new one, so insertion keeps the array
    // sorted.
    while (i < numPoints && points[static_cast<size_t> (i)].offset < sampleOffset)
        ++i;

    // Example: with points at 0 and 32, adding at 32 replaces that value and returns index 1
    // without growing the queue.
    if (i < numPoints && points[static_cast<size_t> (i)].offset == sampleOffset)
    {
        points[static_cast<size_t> (i)].value = value;
        index = i;
        return kResultOk;
    }

    // A full queue refuses only a new offset; replacing an existing one still works.
    if (numPoints == maxPoints)
        return kResultFalse;

    // Shifts later points up by one: adding 16 to offsets 0 and 32 moves 32 to index 2 and puts 16
    // at index 1.
    for (int32 k = numPoints; k > i; --k)
        points[static_cast<size_t> (k)] = points[static_cast<size_t> (k - 1)];
    points[static_cast<size_t> (i)] = { sampleOffset, value };
    ++numPoints;
    index = i;
    return kResultOk;
}

tresult PLUGIN_API ParamValueQueue::queryInterface (const TUID requested, void** obj)
{
    return answerQuery<Vst::IParamValueQueue> (this, requested, Vst::IParamValueQueue_iid, obj);
}

bool ParameterChanges::add (Vst::ParamID id, int32 sampleOffset, Vst::ParamValue value)
{
    int32 queueIndex = 0;
    auto* queue = addParameterData (id, queueIndex);
    // Null means all maxParameters queues are taken by other parameters.
    if (queue == nullptr)
        return false;
    int32 pointIndex = 0;
    // False also when the queue already holds maxPoints points at other offsets.
    return queue->addPoint (sampleOffset, value, pointIndex) == kResultOk;
}

bool ParameterChanges::lastValue (Vst::ParamID id, Vst::ParamValue& value)
{
    for (int32 i = 0; i < numQueues; ++i)
    {
        auto& queue = queues[static_cast<size_t> (i)];
        // Points are sorted, so the last point is the one with the highest sample offset, not
        // necessarily the one added last.
        if (queue.getParameterId() == id && queue.getPointCount() > 0)
        {
            int32 offset = 0;
            return queue.getPoint (queue.getPointCount() - 1, offset, value) == kResultOk;
        }
    }
    return false;
}

Vst::IParamValueQueue* PLUGIN_API ParameterChanges::getParameterData (int32 index)
{
    if (index < 0 || index >= numQueues)
        return nullptr;
    return &queues[static_cast<size_t> (index)];
}

Vst::IParamValueQueue* PLUGIN_API ParameterChanges::addParameterData (const Vst::ParamID& id, int32& index)
{
    for (int32 i = 0; i < numQueues; ++i)
    {
        // A parameter already in the list keeps its queue, so all points for one id share one
        // queue.
        if (queues[static_cast<size_t> (i)].getParameterId() == id)
        {
            index = i;
            return &queues[static_cast<size_t> (i)];
        }
    }

    if (numQueues == maxParameters)
        return nullptr;

    index = numQueues;
    auto& queue = queues[static_cast<size_t> (numQueues++)];
    // reset drops points left from an earlier block, since clear only zeroes the queue count.
    queue.reset (id);
    return &queue;
}

tresult PLUGIN_API ParameterChanges::queryInterface (const TUID requested, void** obj)
{
    return answerQuery<Vst::IParameterChanges> (this, requested, Vst::IParameterChanges_iid, obj);
}

} // namespace corvelane::vst3host
