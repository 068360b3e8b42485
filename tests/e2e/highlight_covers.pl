#!/usr/bin/perl
# highlight_covers.pl PDF PAGE TEXT...: each TEXT's words, as `pdftotext -bbox` places them on
# page PAGE (1 for the first), lie inside the QuadPoints of one Highlight annotation of that
# page (read with `qpdf --json`), within 1 point. The quads are turned into pdftotext's space
# (the page as seen: crop box, /Rotate, y down) first. Prints what failed; exits 1 then.
use strict;
use warnings;
use JSON::PP;
use FindBin;
require "$FindBin::Bin/qpdf_objects.pl";

my ($pdf, $page, @texts) = @ARGV;
# Other markup (Redact marks) and a closer fit can be asked for.
my $subtype = $ENV{COVERS_SUBTYPE} // "/Highlight";
my $slack = $ENV{COVERS_SLACK} // 1;
die "usage: highlight_covers.pl PDF PAGE TEXT...\n" unless defined $page && @texts;

open(my $qj, "-|", "qpdf", "--json", $pdf) or die "qpdf: $!\n";
my $json = do { local $/; decode_json(<$qj>) };
close($qj);
our $qpdf_objects = $json->{qpdf}[1];
my $entry = $json->{pages}[$page - 1] or die "no page $page in $pdf\n";
my $dict = value($entry->{object});
my $boxv = inherited($dict, "/CropBox") // inherited($dict, "/MediaBox") // [0, 0, 612, 792];
my ($bx0, $by0, $bx1, $by1) = map { value($_) } @$boxv;
($bx0, $bx1) = ($bx1, $bx0) if $bx0 > $bx1;
($by0, $by1) = ($by1, $by0) if $by0 > $by1;
my $rotate = ((value(inherited($dict, "/Rotate")) // 0) % 360 + 360) % 360;

# User space to the page as seen, y down from its top-left corner.
sub seen {
  my ($x, $y) = @_;
  return ($x - $bx0, $by1 - $y) if $rotate == 0;
  return ($y - $by0, $x - $bx0) if $rotate == 90;
  return ($bx1 - $x, $y - $by0) if $rotate == 180;
  return ($by1 - $y, $bx1 - $x);
}

# Each Highlight as a list of seen rectangles, one per quad.
my @highlights;
my $annots = value($dict->{"/Annots"});
for my $an (ref($annots) eq "ARRAY" ? @$annots : ()) {
  my $d = value($an);
  next unless ref($d) eq "HASH" && (value($d->{"/Subtype"}) // "") eq $subtype;
  my $q = value($d->{"/QuadPoints"});
  next unless ref($q) eq "ARRAY";
  my @n = map { value($_) } @$q;
  my @rects;
  for (my $i = 0; $i + 7 < @n; $i += 8) {
    my @xs, my @ys;
    for (my $k = 0; $k < 8; $k += 2) {
      my ($sx, $sy) = seen($n[$i + $k], $n[$i + $k + 1]);
      push @xs, $sx;
      push @ys, $sy;
    }
    my @sx = sort { $a <=> $b } @xs;
    my @sy = sort { $a <=> $b } @ys;
    push @rects, [$sx[0], $sy[0], $sx[-1], $sy[-1]];
  }
  push @highlights, \@rects;
}

open(my $pt, "-|", "pdftotext", "-q", "-bbox", "-f", $page, "-l", $page, $pdf, "-") or die "pdftotext: $!\n";
my @words;
while (my $line = <$pt>) {
  while ($line =~ /<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)<\/word>/g) {
    my $w = $5;
    $w =~ s/&amp;/&/g;
    $w =~ s/&lt;/</g;
    $w =~ s/&gt;/>/g;
    $w =~ s/&quot;/"/g;
    $w =~ s/&apos;/'/g;
    push @words, [$w, $1, $2, $3, $4];
  }
}
close($pt);

# A word inside a rectangle. A page word that goes on past the wanted word with punctuation
# only ("987-6543," for "987-6543") has no box of its own for the wanted part: the rectangle
# must then start before it and end inside it.
sub inside {
  my ($w, $r, $partial) = @_;
  my $rest = $partial ? $r->[2] > $w->[1] && $r->[2] <= $w->[3] + $slack : $w->[3] <= $r->[2] + $slack;
  return $w->[1] >= $r->[0] - $slack && $w->[2] >= $r->[1] - $slack && $w->[4] <= $r->[3] + $slack && $rest;
}

my $failed = 0;
for my $text (@texts) {
  my @want = split /\s+/, $text;
  my $start;
  for (my $i = 0; $i + @want <= @words; ++$i) {
    my $same = 1;
    for my $k (0 .. $#want) {
      my $got = $words[$i + $k][0];
      next if $got eq $want[$k];
      next if $k == $#want && substr($got, 0, length($want[$k])) eq $want[$k] && substr($got, length($want[$k])) =~ /^[[:punct:]]+$/;
      $same = 0;
      last;
    }
    if ($same) { $start = $i; last }
  }
  if (!defined $start) {
    print "highlight-covers: page $page of $pdf has no words \"$text\"\n";
    $failed = 1;
    next;
  }
  my $covered = 0;
  for my $h (@highlights) {
    my $all = 1;
    for my $k (0 .. $#want) {
      my $w = $words[$start + $k];
      my $partial = $w->[0] ne $want[$k];
      $all = 0, last unless grep { inside($w, $_, $partial) } @$h;
    }
    if ($all) { $covered = 1; last }
  }
  if (!$covered) {
    my $w = $words[$start];
    printf "highlight-covers: \"%s\" (first word at %.1f %.1f %.1f %.1f) lies in none of the %d %s(s) of page %d\n",
      $text, @$w[1 .. 4], scalar(@highlights), substr($subtype, 1), $page;
    for my $h (@highlights) { printf "  quads: %s\n", join(" | ", map { sprintf("%.1f %.1f %.1f %.1f", @$_) } @$h) }
    $failed = 1;
  }
}
exit $failed;
