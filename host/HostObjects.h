#pragma once

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/smartpointer.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivsthostapplication.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// The objects a host hands to a plug-in: its application context, the component handler that
// hears about edits, memory streams for state, and the parameter change lists of a block.

namespace corvelane::vst3host
{

// UTF-16 VST3 text to UTF-8 and back. Both stop at the first zero unit or after `capacity`
// units, whichever comes first.
std::string toUtf8 (const Steinberg::char16* text, size_t capacity);
void fromUtf8 (const std::string& text, Steinberg::char16* destination, size_t capacity);

template <size_t N>
std::string toUtf8 (const Steinberg::char16 (&text)[N]) { return toUtf8 (text, N); }

// Fixed-size 8-bit text fields (PClassInfo and PFactoryInfo) as a string, stopping at the
// first zero byte or at the end of the field.
template <size_t N>
std::string fieldText (const char (&field)[N])
{
    size_t n = 0;
    while (n < N && field[n] != '\0')
        ++n;
    return std::string (field, n);
}

// Asks an object for an interface; the result owns the reference queryInterface added.
template <class Interface>
Steinberg::IPtr<Interface> queryInterface (Steinberg::FUnknown* object, const Steinberg::TUID iid)
{
    if (object == nullptr)
        return nullptr;
    void* result = nullptr;
    if (object->queryInterface (iid, &result) != Steinberg::kResultOk || result == nullptr)
        return nullptr;
    return Steinberg::owned (static_cast<Interface*> (result));
}

bool sameIid (const Steinberg::TUID a, const Steinberg::TUID b);

//==============================================================================
// The host's application context, given to the factory and to both plug-in objects. It
// creates no objects for the plug-in (it connects component and controller directly, so the
// plug-in needs no messages from it). The count of references is visible, so a test can tell
// whether the plug-in let go of what it held.
class HostApplication final : public Steinberg::Vst::IHostApplication
{
public:
    explicit HostApplication (std::string name = "Corvelane Host");

    Steinberg::tresult PLUGIN_API getName (Steinberg::Vst::String128 name) override;
    Steinberg::tresult PLUGIN_API createInstance (Steinberg::TUID cid, Steinberg::TUID iid, void** obj) override;

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override;
    Steinberg::uint32 PLUGIN_API release() override;

    int referenceCount() const { return refCount.load(); }

private:
    ~HostApplication() = default;
    std::atomic<int> refCount { 1 };
    std::string appName;
};

//==============================================================================
// Records every call the controller makes to the host, in order. Used on the message thread
// only (VST3 guarantees that for IComponentHandler).
class ComponentHandler final : public Steinberg::Vst::IComponentHandler
{
public:
    enum class Kind { begin, perform, end, restart };

    struct Event
    {
        Kind kind;
        Steinberg::Vst::ParamID id;     // unused for restart
        double value;                   // perform: the normalised value; restart: the flags
    };

    Steinberg::tresult PLUGIN_API beginEdit (Steinberg::Vst::ParamID id) override;
    Steinberg::tresult PLUGIN_API performEdit (Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue valueNormalized) override;
    Steinberg::tresult PLUGIN_API endEdit (Steinberg::Vst::ParamID id) override;
    Steinberg::tresult PLUGIN_API restartComponent (Steinberg::int32 flags) override;

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override;
    Steinberg::uint32 PLUGIN_API release() override;

    const std::vector<Event>& events() const { return recorded; }
    void clear() { recorded.clear(); }
    int referenceCount() const { return refCount.load(); }

private:
    ~ComponentHandler() = default;
    std::atomic<int> refCount { 1 };
    std::vector<Event> recorded;
};

//==============================================================================
// A growable in-memory IBStream, as a host uses to save a plug-in's state into its project.
class MemoryStream final : public Steinberg::IBStream
{
public:
    MemoryStream() = default;
    explicit MemoryStream (std::vector<uint8_t> initialContent);

    Steinberg::tresult PLUGIN_API read (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesRead) override;
    Steinberg::tresult PLUGIN_API write (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesWritten) override;
    Steinberg::tresult PLUGIN_API seek (Steinberg::int64 pos, Steinberg::int32 mode, Steinberg::int64* result) override;
    Steinberg::tresult PLUGIN_API tell (Steinberg::int64* pos) override;

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override;
    Steinberg::uint32 PLUGIN_API release() override;

    const std::vector<uint8_t>& data() const { return bytes; }

private:
    ~MemoryStream() = default;
    std::atomic<int> refCount { 1 };
    std::vector<uint8_t> bytes;
    size_t position = 0;
};

//==============================================================================
// Parameter changes of one block: a fixed number of queues with a fixed number of points
// each, so that filling and reading them on the audio thread never allocates. The lists live
// inside their owner (the host's processing code or a test), not on the heap: the plug-in may
// use them only during the process call, and counting references on them keeps nothing alive.
class ParamValueQueue final : public Steinberg::Vst::IParamValueQueue
{
public:
    static constexpr int maxPoints = 64;

    void reset (Steinberg::Vst::ParamID newId) { id = newId; numPoints = 0; }

    Steinberg::Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    Steinberg::int32 PLUGIN_API getPointCount() override { return numPoints; }
    Steinberg::tresult PLUGIN_API getPoint (Steinberg::int32 index, Steinberg::int32& sampleOffset,
                                            Steinberg::Vst::ParamValue& value) override;
    // Points are kept in order of sample offset; a point at an offset already present
    // replaces its value, as the interface asks.
    Steinberg::tresult PLUGIN_API addPoint (Steinberg::int32 sampleOffset, Steinberg::Vst::ParamValue value,
                                            Steinberg::int32& index) override;

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

private:
    struct Point
    {
        Steinberg::int32 offset;
        Steinberg::Vst::ParamValue value;
    };

    Steinberg::Vst::ParamID id = 0;
    Steinberg::int32 numPoints = 0;
    std::array<Point, maxPoints> points {};
};

class ParameterChanges final : public Steinberg::Vst::IParameterChanges
{
public:
    static constexpr int maxParameters = 64;

    void clear() { numQueues = 0; }

    // Adds one point for the parameter (a new queue for a parameter not yet in the list);
    // false when the list or the queue is full.
    bool add (Steinberg::Vst::ParamID id, Steinberg::int32 sampleOffset, Steinberg::Vst::ParamValue value);

    // The last value given for the parameter in this list, if any.
    bool lastValue (Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue& value);

    Steinberg::int32 PLUGIN_API getParameterCount() override { return numQueues; }
    Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData (Steinberg::int32 index) override;
    Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData (const Steinberg::Vst::ParamID& id,
                                                                   Steinberg::int32& index) override;

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

private:
    Steinberg::int32 numQueues = 0;
    std::array<ParamValueQueue, maxParameters> queues;
};

} // namespace corvelane::vst3host
