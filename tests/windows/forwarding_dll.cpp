// The test double of rscmu200.dll has no code of its own: its exports are
// forwarders to rscmuk2g.dll (rscmu200_forward.def).
