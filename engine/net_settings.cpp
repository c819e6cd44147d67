#include "engine/net_settings.h"

namespace Net {

NetSettings Manager::s_net_settings;

}  // namespace Net
