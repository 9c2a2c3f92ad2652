#pragma once
#include <QIcon>

namespace quelmix {

// The builder's own tool bar images, drawn at run time: the games built and flashed into the
// card, built into an image file, and the game list saved.
enum class MultiGameIcon { BuildAndFlash, BuildToFile, SaveList };
QIcon multiGameIcon(MultiGameIcon which);

}  // namespace quelmix
