#pragma once

#include "HaldenParameters.h"
#include "shared/plugin/ParameterHost.h"

namespace vx::halden
{
/** The multi-effect's parameter tree without its audio path, for the preset tool and the tests. */
class ParameterHost : public plugin::ParameterHost
{
public:
    ParameterHost() : plugin::ParameterHost (createParameterLayout(), "Quillmere Halden") {}
};
} // namespace vx::halden
