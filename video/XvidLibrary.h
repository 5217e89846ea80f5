#pragma once

// The xvid library keeps process-wide tables and function pointers that its global
// initialisation writes. Decoders and the test-media encoders may start on different
// threads, so every user goes through this one guarded initialisation.
[[nodiscard]] bool XvidGlobalInit();
