// Offers an update once one is found. This build looks for none, so the
// banner never draws.
export default function UpdateBanner() {
  return null;
}
