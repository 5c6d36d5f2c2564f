/*
 * Records a decoding failure for the decoder, the platform and the player.
 */
#include "io/member_input.h"

#include <cerrno>

#include "base/player.h"
#include "io/io_state.h"
#include "platform/platform.h"

void MemberInput::fail() {
  failed_ = true;
  platform::set_last_error(EIO);
  inner_->player->io.url_errno = EIO;
}
