#pragma once

// Two lists that come with the definition format and are kept as reference data: the
// definition files of the protocol catalogue, and the sections such files contain. The
// reader consults neither (files are found through Info.ini only; it looks for the sections
// it knows by name).

namespace orvela {

inline constexpr char kPtzProtocolFiles[37][30] = {
    "ZC-122.ini",     "AdemCo.ini",      "Bosch.ini",      "CPT.ini",         "D-max.ini",
    "Dome_PelcoD.ini", "Dome_PelcoP.ini", "DongYang.ini",   "Dynacolor.ini",   "Dynacolor2.ini",
    "ELBEX.ini",      "EverFocus.ini",   "GKB.ini",        "Info.ini",        "JEC_P.ini",
    "JVC_TK.ini",     "Kalatal.ini",     "KamKo.ini",      "KZC.ini",         "LG_Multix.ini",
    "Lilin.ini",      "Messoa.ini",      "Minking.ini",    "NanWang.ini",     "Panasonic.ini",
    "PelcoSpetra3.ini", "PTU.ini",       "SAE.ini",        "Samsung(SDC-1600).ini", "Samsung.ini",
    "Semsonmatic.ini", "Sony.ini",       "TOA_cc551.ini",  "VCC3.ini",        "VCC4.ini",
    "VIDO.ini",       "YAAN.ini",
};

inline constexpr char kPtzSectionNames[36][80] = {
    "[SETUP]",           "[STOP BIT]",         "[PARITY]",          "[COMMAND INTERVAL]",
    "[PRESET ELSE]",     "[ACCELERATE TIME]",  "[AUTO GO]",         "[AUTO SET]",
    "[OSD]",             "[REMOTE PT SPEED]",  "[REMOTE ZOOM SPEED]", "[ADV FUNC]",
    "[ADDR]",            "[PRESET]",           "[PAN LEFT START]",  "[PAN RIGHT START]",
    "[PAN STOP]",        "[TILT UP START]",    "[TILT DOWN START]", "[TILT STOP]",
    "[ZOOM INT START]",  "[ZOOM OUT START]",   "[ZOOM STOP]",       "[FOCUS NEAR START]",
    "[FOCUS FAR START]", "[FOCUS STOP]",       "[AUX ON]",          "[AUX OFF]",
    "[PRESET GO]",       "[PRESET SET]",       "[AUTO SPEED]",      "[PT SPEED]",
    "[ZOOM SPEED]",      "[CHECKSUM]",         "[BAUD RATE]",       "[IS SUPPLE]",
};

}  // namespace orvela
