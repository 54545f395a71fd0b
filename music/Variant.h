#pragma once
// Which of the library's two builds a source is compiled into. intro_b links an older
// build of these same sources, compiled with MUSIC_OLDER_VARIANT=1. Each build keeps its
// names in an inline namespace of its own, so that one program can link both (modplay
// plays a song through either) while code outside still writes music::Name.
#ifndef MUSIC_OLDER_VARIANT
#define MUSIC_OLDER_VARIANT 0
#endif

#if MUSIC_OLDER_VARIANT
#define MUSIC_BUILD older
#else
#define MUSIC_BUILD full
#endif

namespace music::inline MUSIC_BUILD {

inline constexpr bool kOlderVariant = MUSIC_OLDER_VARIANT != 0;

}  // namespace music::inline MUSIC_BUILD
