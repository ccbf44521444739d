#pragma once

// For audio functions whose loops run over runtime lengths (a block, a stretch, a chunk): the
// baseline optimisation level vectorises only loops that need no remainder or overlap check, so
// these functions get the compiler's full cost model. Same operations per sample either way.
#if defined(__GNUC__) && ! defined(__clang__)
 #define VELMORA_VECTOR_LOOPS __attribute__ ((optimize ("vect-cost-model=dynamic")))
#else
 #define VELMORA_VECTOR_LOOPS
#endif
