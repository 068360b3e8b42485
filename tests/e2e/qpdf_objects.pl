# Reading `qpdf --json` output: references followed (at most 32 deep) and page attributes
# inherited through /Parent. Set $main::qpdf_objects to the JSON's "qpdf"[1] first.
use strict;
use warnings;

our $qpdf_objects;

sub value {
  my ($v) = @_;
  for (my $n = 0; defined $v && !ref($v) && $v =~ /^(\d+) (\d+) R$/ && $n < 32; ++$n) {
    my $o = $qpdf_objects->{"obj:$1 $2 R"};
    $v = !$o ? undef : exists $o->{value} ? $o->{value} : $o->{stream}{dict};
  }
  return $v;
}

sub inherited {
  my ($d, $key) = @_;
  for (my $n = 0; ref($d) eq "HASH" && $n < 32; ++$n) {
    return value($d->{$key}) if exists $d->{$key};
    $d = value($d->{"/Parent"});
  }
  return undef;
}

1;
