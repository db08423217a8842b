/*
 * Creates a VST3 plug-in from a loaded module and wraps it for the host. The constructor builds
 * the objects in the order VST3 expects: host context, component, its audio processor, then the
 * controller, either the component itself or a separate object, which is given the component
 * handler, connected to the component and synchronised with the component's state. Flags record
 * each step that succeeded, and tearDown undoes exactly those steps in reverse order, both when
 * construction fails and on destruction. The remaining methods forward to the processor or the
 * controller and turn VST3 buffers, streams and strings into plain C++ values.
 */
#include "PluginInstance.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace corvelane::vst3host
{

using namespace Steinberg;

namespace
{
template <class Interface>
IPtr<Interface> createObject (IPluginFactory* factory, const TUID cid, const TUID iid)
{
    void* object = nullptr;
    if (factory->createInstance (cid, iid, &object) != kResultOk || object == nullptr)
        return nullptr;
    // The factory's new reference is taken over by the result, with no extra addRef.
    return owned (static_cast<Interface*> (object));
}
} // namespace

PluginInstance::PluginInstance (Module& module, HostApplication* host)
{
    // A host given by the caller gets an added reference (shared); a new one is adopted with its
    // initial count (owned).
    hostApp = host != nullptr ? shared (host) : owned (new HostApplication());
    handler = owned (new ComponentHandler());

    // When any step throws, tearDown undoes the steps done so far; the destructor does not run for
    // a constructor that failed.
    try
    {
        // A negative index means the module has no class of the audio effect category.
        const int componentClass = module.findClass (kVstAudioEffectClass);
        if (componentClass < 0)
            throw HostError (module.binaryPath() + " has no audio module class");

        // The host context is set before any object is created, so the factory already has it when
        // it builds them.
        if (auto* factory3 = module.factory3())
            factory3->setHostContext (hostApp.get());

        const auto componentInfo = module.classInfo (componentClass);
        componentPtr = createObject<Vst::IComponent> (module.factory(), componentInfo.cid, Vst::IComponent_iid);
        if (componentPtr == nullptr)
            throw HostError ("cannot create the component of " + module.binaryPath());

        if (componentPtr->initialize (hostApp.get()) != kResultOk)
            throw HostError ("the component of " + module.binaryPath() + " failed to initialise");
        // Set only after initialize succeeded, so tearDown terminates only a component that was
        // initialised.
        componentInitialised = true;

        processorPtr = queryInterface<Vst::IAudioProcessor> (componentPtr, Vst::IAudioProcessor_iid);
        if (processorPtr == nullptr)
            throw HostError ("the component of " + module.binaryPath() + " is no audio processor");

        // A plug-in may implement its controller in the component itself; otherwise the
        // component names the controller's class.
        controllerPtr = queryInterface<Vst::IEditController> (componentPtr, Vst::IEditController_iid);
        // When the component itself offers IEditController, it acts as its own controller and is
        // neither created nor initialised a second time.
        const bool separateController = controllerPtr == nullptr;
        if (separateController)
        {
            // Zeroed so a plug-in that does not fill it yields a zero id rather than garbage.
            TUID controllerCid {};
            if (componentPtr->getControllerClassId (controllerCid) != kResultOk)
                throw HostError ("the component of " + module.binaryPath() + " names no controller");
            controllerPtr = createObject<Vst::IEditController> (module.factory(), controllerCid, Vst::IEditController_iid);
            if (controllerPtr == nullptr)
                throw HostError ("cannot create the controller of " + module.binaryPath());
            if (controllerPtr->initialize (hostApp.get()) != kResultOk)
                throw HostError ("the controller of " + module.binaryPath() + " failed to initialise");
            controllerInitialised = true;
        }

        // The handler is set on the controller in both cases, so every edit the controller reports
        // is recorded.
        controllerPtr->setComponentHandler (handler.get());

        if (separateController)
        {
            componentConnection = queryInterface<Vst::IConnectionPoint> (componentPtr, Vst::IConnectionPoint_iid);
            controllerConnection = queryInterface<Vst::IConnectionPoint> (controllerPtr, Vst::IConnectionPoint_iid);
            // The two are connected only when both offer connection points; connected tells
            // tearDown whether there is anything to disconnect.
            if (componentConnection != nullptr && controllerConnection != nullptr)
            {
                componentConnection->connect (controllerConnection);
                controllerConnection->connect (componentConnection);
                connected = true;
            }
        }

        // The controller starts from the component's state, as after loading a project.
        if (separateController)
        {
            auto stream = owned (new MemoryStream());
            // getState leaves the position at the end of what it wrote, so the stream is rewound
            // before the controller reads it; if getState fails, the controller keeps its own
            // defaults.
            if (componentPtr->getState (stream) == kResultOk)
            {
                stream->seek (0, IBStream::kIBSeekSet, nullptr);
                controllerPtr->setComponentState (stream);
            }
        }
    }
    catch (...)
    {
        tearDown();
        throw;
    }
}

PluginInstance::~PluginInstance()
{
    tearDown();
}

// Each step is guarded by a flag or a null check and clears that flag, so a second call makes no
// further calls into the plug-in.
void PluginInstance::tearDown() noexcept
{
    // Processing is stopped before deactivation, the reverse of the order in which they are
    // started.
    if (processing && processorPtr != nullptr)
        processorPtr->setProcessing (false);
    processing = false;

    if (active && componentPtr != nullptr)
        componentPtr->setActive (false);
    active = false;

    if (connected)
    {
        componentConnection->disconnect (controllerConnection);
        controllerConnection->disconnect (componentConnection);
        connected = false;
    }
    componentConnection = nullptr;
    controllerConnection = nullptr;

    // The handler is removed before terminate, so the controller does not call the host while
    // shutting down.
    if (controllerPtr != nullptr)
        controllerPtr->setComponentHandler (nullptr);

    // The controller is terminated before the component, the reverse of creation.
    if (controllerInitialised)
        controllerPtr->terminate();
    controllerInitialised = false;
    if (componentInitialised)
        componentPtr->terminate();
    componentInitialised = false;

    // References are dropped last, after terminate, with the controller before the component it
    // may belong to.
    controllerPtr = nullptr;
    processorPtr = nullptr;
    componentPtr = nullptr;
}

//==============================================================================
int32 PluginInstance::busCount (Vst::BusDirection direction) const
{
    // Counts audio buses only; event buses are not asked for.
    return componentPtr->getBusCount (Vst::kAudio, direction);
}

Vst::BusInfo PluginInstance::busInfo (Vst::BusDirection direction, int32 index) const
{
    Vst::BusInfo info {};
    if (componentPtr->getBusInfo (Vst::kAudio, direction, index, info) != kResultOk)
        throw HostError ("no audio bus " + std::to_string (index) + (direction == Vst::kInput ? " in" : " out"));
    return info;
}

tresult PluginInstance::setBusArrangements (Vst::SpeakerArrangement input, Vst::SpeakerArrangement output)
{
    // The host uses exactly one input bus and one output bus.
    return processorPtr->setBusArrangements (&input, 1, &output, 1);
}

Vst::SpeakerArrangement PluginInstance::busArrangement (Vst::BusDirection direction) const
{
    Vst::SpeakerArrangement arrangement = 0;
    // The result is ignored; when the plug-in writes nothing, the arrangement stays 0.
    processorPtr->getBusArrangement (direction, 0, arrangement);
    return arrangement;
}

//==============================================================================
tresult PluginInstance::setupProcessing (double sampleRate, int maxBlockSize, int32 processMode)
{
    // The setup is kept so process can pass the same process mode; samples are always 32-bit.
    setup.processMode = processMode;
    setup.symbolicSampleSize = Vst::kSample32;
    setup.maxSamplesPerBlock = maxBlockSize;
    setup.sampleRate = sampleRate;
    return processorPtr->setupProcessing (setup);
}

tresult PluginInstance::setActive (bool shouldBeActive)
{
    // The buses are switched on only when going from inactive to active, and their results are not
    // checked.
    if (shouldBeActive && ! active)
    {
        // Hosts switch on the buses they feed before activating.
        componentPtr->activateBus (Vst::kAudio, Vst::kInput, 0, true);
        componentPtr->activateBus (Vst::kAudio, Vst::kOutput, 0, true);
    }
    const auto result = componentPtr->setActive (shouldBeActive ? 1 : 0);
    // The flag follows the plug-in's answer, so a refused change leaves it as it was and tearDown
    // acts on the real state.
    if (result == kResultOk)
        active = shouldBeActive;
    return result;
}

tresult PluginInstance::setProcessing (bool shouldProcess)
{
    const auto result = processorPtr->setProcessing (shouldProcess ? 1 : 0);
    // kNotImplemented counts as success, so tearDown still calls setProcessing (false) for a
    // plug-in that does not implement it.
    processing = shouldProcess && (result == kResultOk || result == kNotImplemented);
    return result;
}

tresult PluginInstance::process (const float* const* inputs, float* const* outputs, int numChannels, int numSamples,
                                 ParameterChanges* inputChanges, ParameterChanges* outputChanges)
{
    Vst::AudioBusBuffers inputBus;
    inputBus.numChannels = numChannels;
    // Zero silence flags mark no channel as silent, so the plug-in processes every input channel.
    inputBus.silenceFlags = 0;
    // The interface takes non-const pointers for both directions; the plug-in does not write
    // its inputs.
    inputBus.channelBuffers32 = const_cast<Vst::Sample32**> (inputs);

    Vst::AudioBusBuffers outputBus;
    outputBus.numChannels = numChannels;
    outputBus.silenceFlags = 0;
    outputBus.channelBuffers32 = const_cast<Vst::Sample32**> (outputs);

    Vst::ProcessData data;
    data.processMode = setup.processMode;
    data.symbolicSampleSize = Vst::kSample32;
    data.numSamples = numSamples;
    // One bus each way, both with numChannels channels, matching setBusArrangements.
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &inputBus;
    data.outputs = &outputBus;
    data.inputParameterChanges = inputChanges;
    // Either list may be null when the block has no changes to send or receive.
    data.outputParameterChanges = outputChanges;
    return processorPtr->process (data);
}

uint32 PluginInstance::tailSamples() const
{
    return processorPtr->getTailSamples();
}

//==============================================================================
tresult PluginInstance::getState (std::vector<uint8_t>& componentState) const
{
    auto stream = owned (new MemoryStream());
    const auto result = componentPtr->getState (stream);
    // The bytes written are copied out even when getState fails, so a caller must check the result
    // before using them.
    componentState = stream->data();
    return result;
}

tresult PluginInstance::setState (const std::vector<uint8_t>& componentState)
{
    auto stream = owned (new MemoryStream (componentState));
    const auto result = componentPtr->setState (stream);
    // Only a separate controller needs the state: a component that is its own controller already
    // holds it.
    if (result == kResultOk && controllerInitialised)
    {
        // The component has read the stream to its end, so it is rewound before the controller
        // reads it.
        stream->seek (0, IBStream::kIBSeekSet, nullptr);
        controllerPtr->setComponentState (stream);
    }
    return result;
}

tresult PluginInstance::getControllerState (std::vector<uint8_t>& controllerState) const
{
    auto stream = owned (new MemoryStream());
    const auto result = controllerPtr->getState (stream);
    controllerState = stream->data();
    return result;
}

tresult PluginInstance::setControllerState (const std::vector<uint8_t>& controllerState)
{
    auto stream = owned (new MemoryStream (controllerState));
    // The controller state is not passed to the component.
    return controllerPtr->setState (stream);
}

//==============================================================================
int PluginInstance::parameterCount() const
{
    return controllerPtr->getParameterCount();
}

Vst::ParameterInfo PluginInstance::parameterInfo (int index) const
{
    Vst::ParameterInfo info {};
    if (controllerPtr->getParameterInfo (index, info) != kResultOk)
        throw HostError ("no parameter " + std::to_string (index));
    return info;
}

std::vector<Vst::ParameterInfo> PluginInstance::parameters() const
{
    std::vector<Vst::ParameterInfo> result;
    // Throws HostError on the first index the controller cannot describe.
    for (int i = 0; i < parameterCount(); ++i)
        result.push_back (parameterInfo (i));
    return result;
}

std::optional<Vst::ParameterInfo> PluginInstance::bypassParameter() const
{
    // Returns the first parameter flagged as bypass.
    for (const auto& info : parameters())
        if ((info.flags & Vst::ParameterInfo::kIsBypass) != 0)
            return info;
    return std::nullopt;
}

std::string PluginInstance::parameterKey (const Vst::ParameterInfo& info)
{
    std::string key;
    // Example: the title "Dry Level" gives the key "drylevel". The case is changed byte by byte on
    // the UTF-8 text.
    for (char c : toUtf8 (info.title))
        if (! std::isspace (static_cast<unsigned char> (c)))
            key += static_cast<char> (std::tolower (static_cast<unsigned char> (c)));
    return key;
}

std::optional<Vst::ParameterInfo> PluginInstance::findParameter (const std::string& key) const
{
    // Titles that differ only in case or spaces share a key, and the first of them is found.
    for (const auto& info : parameters())
        if (parameterKey (info) == key)
            return info;
    return std::nullopt;
}

std::string PluginInstance::valueToText (Vst::ParamID id, double normalized) const
{
    Vst::String128 text {};
    // A value the controller cannot format gives an empty string.
    if (controllerPtr->getParamStringByValue (id, normalized, text) != kResultOk)
        return {};
    return toUtf8 (text);
}

std::optional<double> PluginInstance::textToValue (Vst::ParamID id, const std::string& text) const
{
    Vst::String128 wide {};
    // Text longer than 127 UTF-16 units is cut before the controller parses it.
    fromUtf8 (text, wide, 128);
    Vst::ParamValue normalized = 0.0;
    if (controllerPtr->getParamValueByString (id, wide, normalized) != kResultOk)
        return std::nullopt;
    return normalized;
}

double PluginInstance::normalizedToPlain (Vst::ParamID id, double normalized) const
{
    return controllerPtr->normalizedParamToPlain (id, normalized);
}

double PluginInstance::plainToNormalized (Vst::ParamID id, double plain) const
{
    return controllerPtr->plainParamToNormalized (id, plain);
}

std::optional<double> PluginInstance::normalizedForPlain (Vst::ParamID id, double plain) const
{
    for (const auto& info : parameters())
    {
        if (info.id != id)
            continue;
        // A stepped parameter is mapped as step over step count, clamped: with 4 steps, plain 3
        // gives 0.75 and plain 6 gives 1.0.
        if (info.stepCount > 0)
            return std::clamp (plain / info.stepCount, 0.0, 1.0);

        char text[64];
        // Other parameters go through the controller's own text parsing: 0.5 becomes "0.5", and up
        // to nine significant digits are kept.
        std::snprintf (text, sizeof (text), "%.9g", plain);
        return textToValue (id, text);
    }
    // Also empty when no parameter has this id.
    return std::nullopt;
}

double PluginInstance::getParamNormalized (Vst::ParamID id) const
{
    // Asks the controller for its current value.
    return controllerPtr->getParamNormalized (id);
}

tresult PluginInstance::setParamNormalized (Vst::ParamID id, double normalized)
{
    // Changes only the controller; the processor learns of the value only through parameter
    // changes passed to process.
    return controllerPtr->setParamNormalized (id, normalized);
}

//==============================================================================
IPtr<IPlugView> PluginInstance::createView() const
{
    // createView hands over a new reference.
    return owned (controllerPtr->createView (Vst::ViewType::kEditor));
}

} // namespace corvelane::vst3host
