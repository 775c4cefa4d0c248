#!/usr/bin/perl
# What a BBS caller's terminal (an ANSI-BBS one, as SyncTERM or Telix)
# does that tmux does not, for the bytes passing through: CP437 glyphs
# shown as Unicode, and ESC[2J homing the cursor as ANSI.SYS does. Bytes
# in on standard input, UTF-8 out on standard output, unbuffered.
use strict;
use warnings;
use Encode qw(decode encode);

binmode STDIN, ':raw';
binmode STDOUT, ':raw';
my $held = '';
while (sysread(STDIN, my $bytes, 4096)) {
  $bytes = $held . $bytes;
  $held = '';
  # A clear split across reads waits for its end.
  $held = $1 if $bytes =~ s/(\e(?:\[2?)?)\z//;
  $bytes =~ s/\e\[2J/\e[2J\e[H/g;
  syswrite(STDOUT, encode('UTF-8', decode('cp437', $bytes)));
}
syswrite(STDOUT, encode('UTF-8', decode('cp437', $held)));
