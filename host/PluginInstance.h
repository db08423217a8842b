#pragma once

#include "HostObjects.h"
#include "Vst3Module.h"

#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>

#include <optional>
#include <string>
#include <vector>

namespace corvelane::vst3host
{

// One plug-in instance as a DAW holds it: the component (with its audio processor) and the
// edit controller the component names, both initialised with the host's context, connected
// to each other, the controller given the component's state and a component handler.
// Destruction stops processing, deactivates, disconnects, terminates and releases both, in
// the order a host must.
class PluginInstance
{
public:
    // Creates the first "Audio Module Class" of the module and its controller. Throws
    // HostError when either cannot be created or initialised. `host` may be null: the
    // instance then makes its own application context.
    explicit PluginInstance (Module& module, HostApplication* host = nullptr);
    ~PluginInstance();

    PluginInstance (const PluginInstance&) = delete;
    PluginInstance& operator= (const PluginInstance&) = delete;

    // Raw interfaces, for calls this class does not wrap and for checking result codes.
    Steinberg::Vst::IComponent* component() const { return componentPtr.get(); }
    Steinberg::Vst::IAudioProcessor* processor() const { return processorPtr.get(); }
    Steinberg::Vst::IEditController* controller() const { return controllerPtr.get(); }
    HostApplication& hostApplication() const { return *hostApp; }
    ComponentHandler& componentHandler() const { return *handler; }

    //==========================================================================
    // Buses (audio, main bus of each direction unless an index is given).
    Steinberg::int32 busCount (Steinberg::Vst::BusDirection direction) const;
    Steinberg::Vst::BusInfo busInfo (Steinberg::Vst::BusDirection direction, Steinberg::int32 index = 0) const;
    Steinberg::tresult setBusArrangements (Steinberg::Vst::SpeakerArrangement input,
                                           Steinberg::Vst::SpeakerArrangement output);
    Steinberg::Vst::SpeakerArrangement busArrangement (Steinberg::Vst::BusDirection direction) const;

    //==========================================================================
    // Processing, in the host's order: setupProcessing, setActive (true), setProcessing (true),
    // process ... ; then setProcessing (false), setActive (false).
    Steinberg::tresult setupProcessing (double sampleRate, int maxBlockSize,
                                        Steinberg::int32 processMode = Steinberg::Vst::kRealtime);
    Steinberg::tresult setActive (bool shouldBeActive);
    Steinberg::tresult setProcessing (bool shouldProcess);

    // One block of 32-bit audio: `numChannels` input and output channels each (the main
    // buses' current width), separate input and output buffers. Allocates nothing.
    Steinberg::tresult process (const float* const* inputs, float* const* outputs, int numChannels, int numSamples,
                                ParameterChanges* inputChanges = nullptr, ParameterChanges* outputChanges = nullptr);

    Steinberg::uint32 tailSamples() const;

    //==========================================================================
    // State. setState restores the component and then tells the controller, as a host does
    // when it loads a project; it answers the component's result.
    Steinberg::tresult getState (std::vector<uint8_t>& componentState) const;
    Steinberg::tresult setState (const std::vector<uint8_t>& componentState);
    Steinberg::tresult getControllerState (std::vector<uint8_t>& controllerState) const;
    Steinberg::tresult setControllerState (const std::vector<uint8_t>& controllerState);

    //==========================================================================
    // Parameters, as the controller describes them.
    int parameterCount() const;
    Steinberg::Vst::ParameterInfo parameterInfo (int index) const;
    std::vector<Steinberg::Vst::ParameterInfo> parameters() const;

    // The parameter whose flags carry kIsBypass.
    std::optional<Steinberg::Vst::ParameterInfo> bypassParameter() const;

    // The parameter whose key (below) is `key`.
    std::optional<Steinberg::Vst::ParameterInfo> findParameter (const std::string& key) const;

    // VST3 gives a host no string identifier for a parameter, only a number and a title, so
    // the host names parameters by their title in lower case without spaces: "Low Cut" is
    // "lowcut".
    static std::string parameterKey (const Steinberg::Vst::ParameterInfo& info);

    std::string valueToText (Steinberg::Vst::ParamID id, double normalized) const;
    std::optional<double> textToValue (Steinberg::Vst::ParamID id, const std::string& text) const;
    // The controller's own conversions between plain and normalised values, passed through
    // as they are. JUCE 7's VST3 client answers both with the value unchanged.
    double normalizedToPlain (Steinberg::Vst::ParamID id, double normalized) const;
    double plainToNormalized (Steinberg::Vst::ParamID id, double plain) const;

    // The normalised value for a value in the parameter's own units, by way of the controller's
    // text conversion, which every controller has to get right for its users: a choice takes
    // its index, anything else its number. Empty when the controller does not accept it.
    std::optional<double> normalizedForPlain (Steinberg::Vst::ParamID id, double plain) const;
    double getParamNormalized (Steinberg::Vst::ParamID id) const;
    Steinberg::tresult setParamNormalized (Steinberg::Vst::ParamID id, double normalized);

    //==========================================================================
    // The editor view ("editor"), or null when the controller has none.
    Steinberg::IPtr<Steinberg::IPlugView> createView() const;

private:
    Steinberg::IPtr<HostApplication> hostApp;
    Steinberg::IPtr<ComponentHandler> handler;
    Steinberg::IPtr<Steinberg::Vst::IComponent> componentPtr;
    Steinberg::IPtr<Steinberg::Vst::IAudioProcessor> processorPtr;
    Steinberg::IPtr<Steinberg::Vst::IEditController> controllerPtr;
    Steinberg::IPtr<Steinberg::Vst::IConnectionPoint> componentConnection;
    Steinberg::IPtr<Steinberg::Vst::IConnectionPoint> controllerConnection;

    bool componentInitialised = false;
    bool controllerInitialised = false;
    bool connected = false;
    bool active = false;
    bool processing = false;
    Steinberg::Vst::ProcessSetup setup { Steinberg::Vst::kRealtime, Steinberg::Vst::kSample32, 1024, 44100.0 };

    void tearDown() noexcept;
};

} // namespace corvelane::vst3host
