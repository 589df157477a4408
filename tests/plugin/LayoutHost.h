#pragma once

#include "shared/plugin/ParameterHost.h"

namespace vx::test
{
/** A bare processor around any parameter layout, for tests of parameter blocks. */
class LayoutHost : public plugin::ParameterHost
{
public:
    using plugin::ParameterHost::ParameterHost;

    float plain (const juce::String& id)
    {
        auto* p = parameters.getParameter (id);
        return p->convertFrom0to1 (p->getValue());
    }

    void setPlain (const juce::String& id, float value)
    {
        auto* p = parameters.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }
};
} // namespace vx::test
