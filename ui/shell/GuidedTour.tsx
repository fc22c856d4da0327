// The first-run tour over the frame's anchors. This build has no tour yet,
// so it never draws.
export default function GuidedTour() {
  return null;
}
