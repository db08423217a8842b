#pragma once

#include <stdexcept>
#include <string>

namespace corvelane::vst3host
{

// A failure to load or set up a plug-in, with a message fit to show to a person as one line.
// Calls into a running plug-in report their VST3 result codes instead.
class HostError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

} // namespace corvelane::vst3host
