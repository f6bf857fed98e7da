// The processor: the floating-point unit this build uses and the vector
// unit the likelihood pass asks for.
#include <algorithm>

#include "platform/platform.h"

#if defined(RISKFIT_COPROCESSOR) && (defined(__i386__) || defined(__x86_64__))
#include <cpuid.h>
#endif

#if defined(RISKFIT_TEST_HOOKS)
namespace {
// Reports which vector unit and floating-point unit the program may use, by asking the processor.
// The vector answers are worked out once and kept; the test hooks' overrides are looked at on
// every call, ahead of the hardware, and -1 leaves the hardware's answer in force.
int FloatingPointOverride = -1;
int VectorUnitOverride = -1;
}
#endif

#if defined(RISKFIT_TEST_HOOKS)
void SetFloatingPointOverride(int kind)
{
    FloatingPointOverride = kind;
}

void SetVectorUnitOverride(int unit)
{
    // The cap lets a test ask for a lesser unit than the processor has, never a greater one, whose
    // instructions would fault.
    VectorUnitOverride = unit < 0 ? -1 : std::min(unit, static_cast<int>(ProcessorVectorUnit()));
}
#endif

VectorUnit ProcessorVectorUnit()
{
#if defined(__x86_64__) || defined(__i386__)
    // cpu_init first: the answer is right even before the run-time's own
    // start-up has asked. The 512-bit registers also need the system to
    // keep them, which __builtin_cpu_supports asks too.
    static const VectorUnit unit = [] {
        __builtin_cpu_init();
        if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma"))
            return PlainVectors;
        // Reached only when AVX2 and FMA are there too, so the 512-bit answer implies both.
        if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq"))
            return Avx512Vectors;
        return Avx2Vectors;
    }();
    return unit;
#else
    return PlainVectors;
#endif
}

VectorUnit VectorUnitInUse()
{
#if defined(RISKFIT_TEST_HOOKS)
    if (VectorUnitOverride >= 0)
        return static_cast<VectorUnit>(VectorUnitOverride);
#endif
    return ProcessorVectorUnit();
}

bool ByteVectorsInUse()
{
#if defined(__x86_64__)
    static const bool processorHas = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl")
            && __builtin_cpu_supports("avx512cd")
            && __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2")
            && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
    }();
    // Only the processor's answer is kept; the unit in use is asked each time, so an override to a
    // lesser unit turns the byte vectors off as well.
    return processorHas && VectorUnitInUse() == Avx512Vectors;
#else
    return false;
#endif
}

FloatingPointKind FloatingPointHardware()
{
#if defined(RISKFIT_TEST_HOOKS)
    if (FloatingPointOverride >= 0)
        return static_cast<FloatingPointKind>(FloatingPointOverride);
#endif
#if defined(RISKFIT_COPROCESSOR)
#if defined(__i386__) || defined(__x86_64__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // Bit 0 of EDX in CPUID leaf 1 tells of an on-chip x87 unit; a processor without that leaf
    // counts as having none.
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) && (edx & 1u))
        return Coprocessor80387;
    return NoCoprocessor;
#else
    return Coprocessor80387;
#endif
#else
    return NoCoprocessor;
#endif
}
