// The tap's sum and average. Up to four sources are added per sweep, with the channel count
// and the layout fixed at compile time, so that each sweep is a plain loop the compiler
// vectorises (the element type and the order of additions are those of the scalar formula:
// vector lanes are independent frames, never a reordered sum).
#include "TapSum.h"

#include <cstddef>
#include <cstdint>

namespace {

enum class BaseKind { kZero, kOther, kOutput };

constexpr std::uintptr_t kVectorBytes = 32;

template <int K, bool Strided, BaseKind Base, TapFinish Finish>
void SumGroup(Float32* __restrict out, const Float32* __restrict base, const TapSource* inSources, UInt32 inOffset,
              UInt32 inFrames, Float32 inFactor) KX_NONBLOCKING {
  const Float32* __restrict s0 = inSources[0].samples;
  const Float32* __restrict s1 = K > 1 ? inSources[1].samples : nullptr;
  const Float32* __restrict s2 = K > 2 ? inSources[2].samples : nullptr;
  const Float32* __restrict s3 = K > 3 ? inSources[3].samples : nullptr;
  const std::size_t t0 = Strided ? inSources[0].stride : 1;
  const std::size_t t1 = Strided && K > 1 ? inSources[1].stride : 1;
  const std::size_t t2 = Strided && K > 2 ? inSources[2].stride : 1;
  const std::size_t t3 = Strided && K > 3 ? inSources[3].stride : 1;
#pragma GCC unroll 4
  for (UInt32 j = 0; j < inFrames; ++j) {
    const std::size_t i = std::size_t(inOffset) + j;
    Float32 sum;
    if constexpr (Base == BaseKind::kZero) sum = 0.0f;
    else if constexpr (Base == BaseKind::kOther) sum = base[j];
    else sum = out[j];
    sum = sum + s0[i * t0];
    if constexpr (K > 1) sum = sum + s1[i * t1];
    if constexpr (K > 2) sum = sum + s2[i * t2];
    if constexpr (K > 3) sum = sum + s3[i * t3];
    if constexpr (Finish == TapFinish::kMultiply) sum = sum * inFactor;
    else if constexpr (Finish == TapFinish::kDivide) sum = sum / inFactor;
    out[j] = sum;
  }
}

// No source left: the stored sum, finished.
template <BaseKind Base, TapFinish Finish>
void FinishOnly(Float32* __restrict out, const Float32* __restrict base, UInt32 inFrames, Float32 inFactor)
    KX_NONBLOCKING {
#pragma GCC unroll 4
  for (UInt32 j = 0; j < inFrames; ++j) {
    Float32 sum;
    if constexpr (Base == BaseKind::kZero) sum = 0.0f;
    else if constexpr (Base == BaseKind::kOther) sum = base[j];
    else sum = out[j];
    if constexpr (Finish == TapFinish::kMultiply) sum = sum * inFactor;
    else if constexpr (Finish == TapFinish::kDivide) sum = sum / inFactor;
    out[j] = sum;
  }
}

template <BaseKind Base>
void FinishStored(Float32* out, const Float32* base, UInt32 inFrames, TapFinish inFinish, Float32 inFactor)
    KX_NONBLOCKING {
  switch (inFinish) {
    case TapFinish::kNone: FinishOnly<Base, TapFinish::kNone>(out, base, inFrames, inFactor); break;
    case TapFinish::kMultiply: FinishOnly<Base, TapFinish::kMultiply>(out, base, inFrames, inFactor); break;
    case TapFinish::kDivide: FinishOnly<Base, TapFinish::kDivide>(out, base, inFrames, inFactor); break;
  }
}

template <int K, bool Strided, BaseKind Base>
void SumWithFinish(Float32* out, const Float32* base, const TapSource* inSources, UInt32 inOffset, UInt32 inFrames,
                   TapFinish inFinish, Float32 inFactor) KX_NONBLOCKING {
  const Float32* other = Base == BaseKind::kOther ? base : nullptr;
  switch (inFinish) {
    case TapFinish::kNone:
      SumGroup<K, Strided, Base, TapFinish::kNone>(out, other, inSources, inOffset, inFrames, inFactor);
      break;
    case TapFinish::kMultiply:
      SumGroup<K, Strided, Base, TapFinish::kMultiply>(out, other, inSources, inOffset, inFrames, inFactor);
      break;
    case TapFinish::kDivide:
      SumGroup<K, Strided, Base, TapFinish::kDivide>(out, other, inSources, inOffset, inFrames, inFactor);
      break;
  }
}

template <int K, BaseKind Base>
void SumLayout(Float32* out, const Float32* base, const TapSource* inSources, UInt32 inOffset, UInt32 inFrames,
               TapFinish inFinish, Float32 inFactor) KX_NONBLOCKING {
  bool contiguous = true;
  for (int k = 0; k < K; ++k) contiguous = contiguous && inSources[k].stride == 1;
  if (contiguous) SumWithFinish<K, false, Base>(out, base, inSources, inOffset, inFrames, inFinish, inFactor);
  else SumWithFinish<K, true, Base>(out, base, inSources, inOffset, inFrames, inFinish, inFactor);
}

template <BaseKind Base>
void SumCount(Float32* out, const Float32* base, const TapSource* inSources, UInt32 inCount, UInt32 inOffset,
              UInt32 inFrames, TapFinish inFinish, Float32 inFactor) KX_NONBLOCKING {
  switch (inCount) {
    case 1: SumLayout<1, Base>(out, base, inSources, inOffset, inFrames, inFinish, inFactor); break;
    case 2: SumLayout<2, Base>(out, base, inSources, inOffset, inFrames, inFinish, inFactor); break;
    case 3: SumLayout<3, Base>(out, base, inSources, inOffset, inFrames, inFinish, inFactor); break;
    default: SumLayout<4, Base>(out, base, inSources, inOffset, inFrames, inFinish, inFactor); break;
  }
}

void SumAll(Float32* outValues, const Float32* inBase, const TapSource* inSources, UInt32 inSourceCount,
            UInt32 inOffset, UInt32 inFrames, TapFinish inFinish, Float32 inFactor) KX_NONBLOCKING {
  if (inSourceCount == 0) {
    if (inBase == nullptr) FinishStored<BaseKind::kZero>(outValues, nullptr, inFrames, inFinish, inFactor);
    else if (inBase == outValues) FinishStored<BaseKind::kOutput>(outValues, nullptr, inFrames, inFinish, inFactor);
    else FinishStored<BaseKind::kOther>(outValues, inBase, inFrames, inFinish, inFactor);
    return;
  }
  // Sweeps of up to four sources; every sweep after the first continues the sum in place,
  // and only the last one finishes it.
  const Float32* base = inBase;
  UInt32 done = 0;
  while (done < inSourceCount) {
    const UInt32 count = inSourceCount - done < 4 ? inSourceCount - done : 4;
    const bool last = done + count == inSourceCount;
    const TapFinish finish = last ? inFinish : TapFinish::kNone;
    const TapSource* group = inSources + done;
    if (base == nullptr)
      SumCount<BaseKind::kZero>(outValues, nullptr, group, count, inOffset, inFrames, finish, inFactor);
    else if (base == outValues)
      SumCount<BaseKind::kOutput>(outValues, nullptr, group, count, inOffset, inFrames, finish, inFactor);
    else
      SumCount<BaseKind::kOther>(outValues, base, group, count, inOffset, inFrames, finish, inFactor);
    base = outValues;
    done += count;
  }
}

// The same loops built twice: for the baseline instruction set and, where the processor
// has it, for AVX2 (eight frames per instruction instead of four). Single-precision
// additions, multiplications and divisions are IEEE operations with one rounding in either
// form, so both give the same bits; fused multiply-adds stay off.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KX_TAPSUM_DISPATCH 1
__attribute__((target("avx2"), flatten)) void SumAllAvx2(Float32* outValues, const Float32* inBase,
                                                          const TapSource* inSources, UInt32 inSourceCount,
                                                          UInt32 inOffset, UInt32 inFrames, TapFinish inFinish,
                                                          Float32 inFactor) KX_NONBLOCKING {
  SumAll(outValues, inBase, inSources, inSourceCount, inOffset, inFrames, inFinish, inFactor);
}

bool ProcessorHasAvx2() {
  __builtin_cpu_init();  // this runs before main
  return __builtin_cpu_supports("avx2");
}
// Decided once when the library loads, so the render thread only reads a constant.
const bool kHasAvx2 = ProcessorHasAvx2();
#endif

__attribute__((flatten)) void SumAllBaseline(Float32* outValues, const Float32* inBase, const TapSource* inSources,
                                             UInt32 inSourceCount, UInt32 inOffset, UInt32 inFrames,
                                             TapFinish inFinish, Float32 inFactor) KX_NONBLOCKING {
  SumAll(outValues, inBase, inSources, inSourceCount, inOffset, inFrames, inFinish, inFactor);
}

}  // namespace

void SumTapSources(Float32* outValues, const Float32* inBase, const TapSource* inSources, UInt32 inSourceCount,
                   UInt32 inOffset, UInt32 inFrames, TapFinish inFinish, Float32 inFactor) KX_NONBLOCKING {
  if (inFrames == 0) return;
  // The first few frames on their own, so that the stores of the rest are whole aligned
  // vectors: a store split across two cache lines costs twice, and the fill position of the
  // tap block moves by any number of frames.
  const UInt32 misaligned = UInt32(reinterpret_cast<std::uintptr_t>(outValues) % kVectorBytes) / sizeof(Float32);
  UInt32 head = misaligned == 0 ? 0 : UInt32(kVectorBytes / sizeof(Float32)) - misaligned;
  if (head > inFrames || reinterpret_cast<std::uintptr_t>(outValues) % sizeof(Float32) != 0) head = inFrames;
  const auto sum = [&](Float32* out, const Float32* base, UInt32 offset, UInt32 frames) {
    if (frames == 0) return;
#ifdef KX_TAPSUM_DISPATCH
    if (kHasAvx2) {
      SumAllAvx2(out, base, inSources, inSourceCount, offset, frames, inFinish, inFactor);
      return;
    }
#endif
    SumAllBaseline(out, base, inSources, inSourceCount, offset, frames, inFinish, inFactor);
  };
  sum(outValues, inBase, inOffset, head);
  sum(outValues + head, inBase ? inBase + head : nullptr, inOffset + head, inFrames - head);
}
