#include "FuzzAudioHeaderTargets.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    velmora::fuzz::isolateAppData();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    velmora::fuzz::check (velmora::fuzz::audioHeadersOneInput (data, size));
    return 0;
}
