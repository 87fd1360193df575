#pragma once
// Characters that draw nothing but can reorder what follows (bidirectional
// controls) or make two different names look the same (zero-width and other
// blank formatting characters, variation selectors, tags). Wherever a name is
// shown, they are shown by their code point, never sent as they are.

namespace model {

bool IsInvisible(char32_t codePoint);

} // namespace model
