/*
 * Gives the dialog's results their starting values: empty texts, a DVR, no date.
 */
#include "app/ConnectSettings.h"

namespace orvela {

tConnectSettings ConnectSettings;
std::int32_t g_nServerType = kServerTypeDvr;
std::int32_t g_nSelectedDate = -1;
std::int32_t g_nSelectedTime = 0;

}  // namespace orvela
