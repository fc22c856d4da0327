// The header's account widget. Without sign-in in this build there is
// nothing to show yet.
export default function AccountMenu() {
  return null;
}
